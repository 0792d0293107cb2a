// The application state base and the one way control passes between states.
//
// Each state owns at most one other, the one it holds (the next of a media state, the menu under
// the choice delay, the walkthrough under "PavExit"); CurrentState owns the current one. Only
// AppHandOver moves either. Touches nothing else; application thread only.
#pragma once

#include "platform/win32/WinTypes.h"

class AppState;

// How control passes from one state to the next.
enum class AppHandOverKind {
    Replace,  // next becomes current and is entered; from is deleted with what it still holds
    Suspend,  // next becomes current, takes from into its hold and is entered; from waits there
    Resume,   // next, the state from holds, becomes current again without Enter; from is deleted
};
// The one way states change: CurrentState becomes next and the result is next's Enter (S_OK for
// Resume). from is deleted after next's Enter, also when it fails, so nothing is left unowned;
// a from that held next lets go of it first. A null next (no memory) changes nothing and gives
// E_OUTOFMEMORY. from is null only for the first state of the run. After a Replace or Resume
// the caller must not touch from (usually itself) again.
HRESULT AppHandOver(AppState* from, AppState* next, AppHandOverKind kind);

class AppState {
public:
    explicit AppState(AppState* held = nullptr) : m_held(held) {}
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    // Deletes the held state, after the derived state has released its own resources.
    virtual ~AppState();
    virtual HRESULT Enter() = 0;
    // A negative result ends the main loop.
    virtual HRESULT Update() = 0;
    virtual HRESULT Draw() = 0;
    // Sets the cursor; 1 = handled. The base shows the arrow.
    virtual int OnSetCursor();
    virtual HRESULT OnChoice(int button) { return S_OK; }

protected:
    AppState* Held() const { return m_held; }

private:
    friend HRESULT AppHandOver(AppState* from, AppState* next, AppHandOverKind kind);
    AppState* m_held;
};

// The current state, updated and drawn by the main loop; the shell (AppStart.cpp) defines it.
extern AppState* CurrentState;
