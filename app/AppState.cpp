#include "app/AppState.h"

#include "platform/win32/WinCursor.h"

AppState::~AppState() { delete m_held; }

HRESULT AppHandOver(AppState* from, AppState* next, AppHandOverKind kind)
{
    if (!next)
        return E_OUTOFMEMORY;
    if (kind == AppHandOverKind::Suspend) {
        // next is new and holds nothing yet; from waits in it and is deleted with it.
        delete next->m_held;
        next->m_held = from;
    } else if (from && from->m_held == next) {
        from->m_held = nullptr;
    }
    CurrentState = next;
    HRESULT hr = kind == AppHandOverKind::Resume ? S_OK : next->Enter();
    if (kind != AppHandOverKind::Suspend)
        delete from;
    return hr;
}

int AppState::OnSetCursor()
{
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    return 1;
}
