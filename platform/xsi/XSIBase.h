// dotXSI reader: the basic value types every element uses (strings, vectors, colours), the
// user-data slots an importer hangs its own objects on, and the located error a failed read
// leaves behind. Owns no file access and knows nothing of templates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using SI_Int = int32_t;
using SI_UInt = uint32_t;
using SI_Float = float;
using SI_Double = double;
using SI_Bool = bool;
using SI_Char = char;
using SI_Error = int32_t;

// Result codes of CSLScene::Open / Read. 0 is success; the rest say which kind of failure,
// the message and place are in CSLScene::GetError().
enum : SI_Error {
    SI_SUCCESS = 0,
    SI_ERR_FILE_OPEN = 1,  // the file could not be opened or read
    SI_ERR_SYNTAX = 2,     // the text is not well-formed dotXSI
    SI_ERR_BINARY = 3,     // a binary dotXSI file
    SI_ERR_CONTENT = 4,    // a known template whose values do not fit it
    SI_ERR_NOT_OPEN = 5,   // Read without a successful Open
    SI_ERR_TOO_LARGE = 6,  // the file does not fit the 32-bit offsets of the reader
};

// Owned text, nul-terminated for callers that want a C string.
class CSIBCString {
public:
    CSIBCString() = default;
    CSIBCString(std::string_view s) : m_text(s) {}
    CSIBCString(const char* s) : m_text(s ? s : "") {}
    const SI_Char* GetText() const { return m_text.c_str(); }
    SI_Int GetLength() const { return static_cast<SI_Int>(m_text.size()); }
    void SetText(std::string_view s) { m_text.assign(s.data(), s.size()); }
    void Concat(std::string_view s) { m_text.append(s.data(), s.size()); }
    const std::string& Str() const { return m_text; }
    std::string_view View() const { return m_text; }
    bool operator==(const CSIBCString& o) const { return m_text == o.m_text; }
    bool operator==(std::string_view o) const { return m_text == o; }

private:
    std::string m_text;
};

struct CSIBCVector2D {
    SI_Float m_fX = 0, m_fY = 0;
    SI_Float GetX() const { return m_fX; }
    SI_Float GetY() const { return m_fY; }
};

struct CSIBCVector3D {
    SI_Float m_fX = 0, m_fY = 0, m_fZ = 0;
    SI_Float GetX() const { return m_fX; }
    SI_Float GetY() const { return m_fY; }
    SI_Float GetZ() const { return m_fZ; }
};

struct CSIBCColorf {
    SI_Float m_fR = 0, m_fG = 0, m_fB = 0, m_fA = 1;
    SI_Float GetR() const { return m_fR; }
    SI_Float GetG() const { return m_fG; }
    SI_Float GetB() const { return m_fB; }
    SI_Float GetA() const { return m_fA; }
};

// One tagged pointer an importer attached to an element. The reader never follows it.
class CSIBCUserData {
public:
    CSIBCUserData(std::string_view tag, void* data) : m_tag(tag), m_data(data) {}
    const SI_Char* GetTag() const { return m_tag.GetText(); }
    void* GetData() const { return m_data; }
    void SetData(void* data) { m_data = data; }

private:
    CSIBCString m_tag;
    void* m_data;
};

// Base of every element: the user data list. The first entry attached is entry 0.
class CSIBCNode {
public:
    virtual ~CSIBCNode() = default;
    SI_Error AttachUserData(const SI_Char* tag, void* data)
    {
        m_userData.emplace_back(tag ? tag : "", data);
        return SI_SUCCESS;
    }
    SI_Int GetUserDataCount() const { return static_cast<SI_Int>(m_userData.size()); }
    CSIBCUserData* GetUserData(SI_Int index)
    {
        return index >= 0 && index < GetUserDataCount() ? &m_userData[index] : nullptr;
    }
    CSIBCUserData* FindUserData(const SI_Char* tag)
    {
        std::string_view t = tag ? tag : "";
        for (auto& u : m_userData)
            if (t == u.GetTag())
                return &u;
        return nullptr;
    }

private:
    std::vector<CSIBCUserData> m_userData;
};

// Where and why a read failed. Line and column are 1-based; column counts bytes.
struct XSIError {
    std::string file;
    SI_UInt line = 0;
    SI_UInt column = 0;
    std::string message;
    // "file:line:column: message" (the place is left out when unknown).
    std::string ToString() const;
};
