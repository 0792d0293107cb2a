// Dialog templates as Windows stores them in RT_DIALOG resources: the classic DLGTEMPLATE with
// DLGITEMTEMPLATE items and the extended DLGTEMPLATEEX form, read into plain values.
//
// Owns nothing but the parsed copy. The bytes are untrusted: every field, string and item is read
// only within the given size (strings end at their terminator or at the end of the data, item
// counts are bounded by the bytes left), and a template that ends early is refused with a reason.
// Strings are UTF-16 in the template and UTF-8 here. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

struct WinDialogItemTemplate {
    DWORD helpId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;           // classic templates: the 16-bit id zero-extended
    WORD classAtom = 0;     // 0x80 button, 0x81 edit, 0x82 static, 0x83 list box,
                            // 0x84 scroll bar, 0x85 combo box; 0 when named
    std::string className;  // when the class is given by name
    std::string text;
    WORD textOrdinal = 0;  // when the text is a resource ordinal (0xFFFF form)
    bool textIsOrdinal = false;
    std::vector<BYTE> creationData;
};

struct WinDialogTemplate {
    bool extended = false;
    DWORD helpId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;         // name, or "#n" for an ordinal; empty: none
    std::string windowClass;  // likewise
    std::string title;
    WORD pointSize = 0;  // with DS_SETFONT
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::string font;
    std::vector<WinDialogItemTemplate> items;
};

constexpr WORD kDialogClassButton = 0x80;
constexpr WORD kDialogClassEdit = 0x81;
constexpr WORD kDialogClassStatic = 0x82;
constexpr WORD kDialogClassListBox = 0x83;
constexpr WORD kDialogClassScrollBar = 0x84;
constexpr WORD kDialogClassComboBox = 0x85;

// false with a reason ("the template ends inside item 3", ...) when the bytes are not a whole
// template.
bool WinParseDialogTemplate(const BYTE* data, size_t size, WinDialogTemplate* out, std::string* error);
