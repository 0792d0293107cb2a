// dotXSI reader: the tokenizer and the generic template tree of a text dotXSI file. A document
// owns the file's bytes; templates and values are small records pointing into them (no per-value
// heap allocation; numbers are converted only when asked for). Parsing is iterative, so nesting
// depth costs heap, never stack. Knows nothing about what a template means (XSIElements.h does).
#pragma once

#include "platform/xsi/XSIBase.h"

#include <memory>
#include <optional>

class CdotXSIDocument;

// One value of a template: a number, a quoted string, a bare word or a 1.x reference "{ name }".
class CdotXSIParam {
public:
    enum Kind : uint8_t { NUMBER = 0, STRING = 1, ESCAPED_STRING = 2, WORD = 3, REFERENCE = 4 };
    CdotXSIParam() = default;
    CdotXSIParam(const CdotXSIDocument* doc, uint32_t pos, uint32_t lenKind)
        : m_doc(doc), m_pos(pos), m_lenKind(lenKind)
    {
    }

    Kind GetKind() const { return static_cast<Kind>(m_lenKind >> 29); }
    bool IsNumber() const { return GetKind() == NUMBER; }
    bool IsString() const { return GetKind() == STRING || GetKind() == ESCAPED_STRING; }
    // The text as written (strings without their quotes, escapes still in).
    std::string_view Raw() const;
    // Strings with escapes resolved; other kinds as written.
    std::string GetString() const;
    // Numbers: nullopt when the text is not a number (or an integer not integral / out of range).
    std::optional<double> AsDouble() const;
    std::optional<float> AsFloat() const;
    std::optional<int64_t> AsInt() const;
    uint32_t Offset() const { return m_pos; }

private:
    const CdotXSIDocument* m_doc = nullptr;
    uint32_t m_pos = 0;
    uint32_t m_lenKind = 0;  // length in the low 29 bits, kind in the top 3
};

class CdotXSITemplate;

// The values of one template, in file order.
class CdotXSIParams {
public:
    CdotXSIParams(const CdotXSIDocument* doc, uint32_t begin, uint32_t count)
        : m_doc(doc), m_begin(begin), m_count(count)
    {
    }
    SI_Int GetCount() const { return static_cast<SI_Int>(m_count); }
    CdotXSIParam Item(SI_Int index) const;

private:
    const CdotXSIDocument* m_doc;
    uint32_t m_begin, m_count;
};

// One template: type word, optional instance name, values, child templates.
class CdotXSITemplate {
public:
    std::string_view Type() const;
    std::string_view Name() const;        // raw; empty when the template has none
    std::string GetInstanceName() const;  // with escapes resolved
    CdotXSIParams Params() const;
    SI_Int GetChildCount() const { return static_cast<SI_Int>(m_childCount); }
    const CdotXSITemplate* Child(SI_Int index) const;
    const CdotXSITemplate* Parent() const;
    const CdotXSIDocument* Document() const { return m_doc; }
    uint32_t Offset() const { return m_typePos; }

private:
    friend class CdotXSIDocument;
    friend class XSIParser;
    const CdotXSIDocument* m_doc = nullptr;
    uint32_t m_typePos = 0, m_typeLen = 0;
    uint32_t m_namePos = 0, m_nameLenKind = 0;
    uint32_t m_parent = 0;
    uint32_t m_valueBegin = 0, m_valueCount = 0;
    uint32_t m_childBegin = 0, m_childCount = 0;
};

// The parsed file: header, bytes and tree. The root is a synthetic template (empty type) whose
// children are the file's top-level templates.
class CdotXSIDocument {
public:
    // Parses text (taken over). On failure returns null and fills error (file name set by caller).
    static std::unique_ptr<CdotXSIDocument> Parse(std::string text, XSIError& error, SI_Error& code);

    SI_Int GetMajorVersion() const { return m_major; }
    SI_Int GetMinorVersion() const { return m_minor; }
    // 101 for "0101", 300 for "0300", 350, 360 ...
    SI_Int GetVersion() const { return m_major * 100 + m_minor; }
    const CdotXSITemplate* Root() const { return &m_templates[0]; }
    size_t TemplateCount() const { return m_templates.size(); }
    size_t ValueCount() const { return m_values.size(); }
    const std::string& Text() const { return m_text; }
    // 1-based line and column of a byte offset (counts lines on each call: for errors only).
    void LineColumn(uint32_t offset, SI_UInt& line, SI_UInt& column) const;
    // Bytes the tree uses besides the text (for the memory figures).
    size_t TreeBytes() const;

private:
    friend class CdotXSIParam;
    friend class CdotXSIParams;
    friend class CdotXSITemplate;
    friend class XSIParser;
    struct Value {
        uint32_t pos, lenKind;
    };
    // Values in fixed blocks: growing never copies and never reserves more than one block ahead.
    class ValueStore {
    public:
        static constexpr uint32_t kShift = 16, kBlock = 1u << kShift;
        void push_back(Value v)
        {
            if ((m_size & (kBlock - 1)) == 0)
                m_blocks.emplace_back(new Value[kBlock]);
            m_blocks.back()[m_size & (kBlock - 1)] = v;
            ++m_size;
        }
        const Value& operator[](size_t i) const { return m_blocks[i >> kShift][i & (kBlock - 1)]; }
        size_t size() const { return m_size; }
        size_t bytes() const { return m_blocks.size() * kBlock * sizeof(Value); }

    private:
        std::vector<std::unique_ptr<Value[]>> m_blocks;
        size_t m_size = 0;
    };
    std::string m_text;
    std::vector<CdotXSITemplate> m_templates;
    ValueStore m_values;
    std::vector<uint32_t> m_children;
    SI_Int m_major = 0, m_minor = 0;
};
