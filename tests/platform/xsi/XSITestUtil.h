// Helpers shared by the dotXSI reader tests: parsing text in memory and a compact one-line form
// of a generic template tree to compare against.
#pragma once

#include "platform/xsi/XSIElements.h"

#include <string>
#include <vector>

// "Type Name[v1 v2]{child child}": numbers as written, strings quoted, words bare, references
// as {name}. Iterative, so it copes with deep trees.
inline std::string XSITreeString(const CdotXSITemplate* t)
{
    std::string out;
    struct Item {
        const CdotXSITemplate* t;
        int next;
    };
    std::vector<Item> stack{{t, -1}};
    while (!stack.empty()) {
        Item& it = stack.back();
        if (it.next == -1) {
            if (it.t->Parent()) {
                out += std::string(it.t->Type());
                if (!it.t->Name().empty())
                    out += " " + it.t->GetInstanceName();
            }
            CdotXSIParams ps = it.t->Params();
            out += "[";
            for (SI_Int i = 0; i < ps.GetCount(); ++i) {
                CdotXSIParam p = ps.Item(i);
                if (i)
                    out += " ";
                if (p.IsString())
                    out += "\"" + p.GetString() + "\"";
                else if (p.GetKind() == CdotXSIParam::REFERENCE)
                    out += "{" + p.GetString() + "}";
                else
                    out += p.GetString();
            }
            out += "]";
            if (it.t->GetChildCount())
                out += "{";
            it.next = 0;
        }
        if (it.next < it.t->GetChildCount()) {
            if (it.next)
                out += " ";
            const CdotXSITemplate* c = it.t->Child(it.next++);
            stack.push_back({c, -1});
            continue;
        }
        if (it.t->GetChildCount())
            out += "}";
        stack.pop_back();
    }
    return out;
}

// Opens and reads text; returns the Read/Open code.
inline SI_Error XSIReadText(CSLScene& scene, const std::string& text, const char* name = "test.xsi")
{
    SI_Error r = scene.OpenFromMemory(text.data(), text.size(), name);
    return r ? r : scene.Read();
}
