// The tokenizer and generic template tree: one small text per construct, parsed into the
// expected tree; and the located errors of text that is not dotXSI.
#include "XSITestUtil.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    std::string text;
    SI_Int version;
    // The expected form is `word name[values]{children}`, with the braces left out when there are
    // no children. The root has no word, so every tree starts with its empty value list.
    const char* tree;
};

TEST(XSIParser, EachConstructParsesIntoItsTree)
{
    // Separators leave no trace in the tree: `3; 0;0;0;, 1;0;0;,` becomes `3 0 0 0 1 0 0`. Numbers
    // keep their spelling, so `1e-05` is not reformatted, and values written after a child join
    // the parent's earlier ones, as in `L[2 3]{M x[1]}`.
    const Case cases[] = {
        {"1.x header", "xsi 0101txt 0032\n", 101, "[]"},
        {"3.0 header", "xsi 0300txt 0032\n", 300, "[]"},
        {"3.5 header", "xsi 0350txt 0032\n", 350, "[]"},
        {"3.6 header", "xsi 0360txt 0032\n", 360, "[]"},
        {"byte-order mark and leading blank line", "\xEF\xBB\xBF\nxsi 0300txt 0032\nA {}\n", 300, "[]{A[]}"},
        {"template without a name", "xsi 0300txt 0032\nSI_Angle {\n\t0,\n}\n", 300, "[]{SI_Angle[0]}"},
        {"template with a name", "xsi 0300txt 0032\nSI_Model MDL-a { }\n", 300, "[]{SI_Model MDL-a[]}"},
        {"quoted instance name", "xsi 0300txt 0032\nSI_Model \"my model\" { }\n", 300, "[]{SI_Model my model[]}"},
        {"nested templates keep order", "xsi 0300txt 0032\nA a { B b { C {} } D {} }\nE {}\n", 300,
         "[]{A a[]{B b[]{C[]} D[]} E[]}"},
        {"values around a child stay with the parent", "xsi 0300txt 0032\nL { 2, M x { 1, } 3, }\n", 300,
         "[]{L[2 3]{M x[1]}}"},
        {"every number form",
         "xsi 0300txt 0032\nN { 1, -2, +3, 1.0, 1e-05, -1.5E+10, .5, 0.1234567890123456, 8.000000 }\n", 300,
         "[]{N[1 -2 +3 1.0 1e-05 -1.5E+10 .5 0.1234567890123456 8.000000]}"},
        {"strings, empty and with escaped quotes",
         "xsi 0300txt 0032\nS { \"\", \"a b\", \"say \\\"hi\\\"\", \"back\\\\slash\" }\n", 300,
         "[]{S[\"\" \"a b\" \"say \"hi\"\" \"back\\slash\"]}"},
        {"string spanning lines", "xsi 0300txt 0032\nS { \"line one\nline two\", 1 }\n", 300,
         "[]{S[\"line one\nline two\" 1]}"},
        {"1.x semicolons and ;; group ends",
         "xsi 0101txt 0032\nSI_Ambience {\n 0.1; 0.2; 0.3;;\n}\nMesh m {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n "
         "3;0,1,2;;\n}\n",
         101, "[]{SI_Ambience[0.1 0.2 0.3] Mesh m[3 0 0 0 1 0 0 0 1 0 1 3 0 1 2]}"},
        {"1.x reference to a named template", "xsi 0101txt 0032\nAnimation a { {frm-A} K { 1; } }\n", 101,
         "[]{Animation a[{frm-A}]{K[1]}}"},
        {"comments of both kinds",
         "xsi 0300txt 0032\n// a comment { not a template\nA { 1, # trailing\n 2 // more\n}\n", 300, "[]{A[1 2]}"},
        {"CRLF line ends", "xsi 0300txt 0032\r\nA {\r\n\t1,\r\n\t\"x\",\r\n}\r\n", 300, "[]{A[1 \"x\"]}"},
        {"bare words as values", "xsi 0300txt 0032\nP { TRUE, FALSE }\n", 300, "[]{P[TRUE FALSE]}"},
        {"unknown templates are kept", "xsi 0360txt 0032\nXSI_Whatever w { 1, Other { \"x\" } }\n", 360,
         "[]{XSI_Whatever w[1]{Other[\"x\"]}}"},
    };
    for (const auto& c : cases) {
        XSIError err;
        SI_Error code = -1;
        auto doc = CdotXSIDocument::Parse(c.text, err, code);
        // Stops the whole loop, because the checks below dereference the document. Each message
        // carries the case name, since all cases fail on the same source lines.
        ASSERT_TRUE(doc) << c.what << ": " << err.ToString();
        EXPECT_EQ(code, SI_SUCCESS) << c.what;
        EXPECT_EQ(doc->GetVersion(), c.version) << c.what;
        EXPECT_EQ(XSITreeString(doc->Root()), c.tree) << c.what;
    }
}

TEST(XSIParser, NumbersConvertOnlyWhenTheyAreNumbers)
{
    XSIError err;
    SI_Error code;
    auto doc = CdotXSIDocument::Parse(
        "xsi 0300txt 0032\nN { 8.000000, 2.5, 1e-05, 0.1234567890123456, 12abc, \"3\", 1e300, 1e30, -inf }\n", err,
        code);
    ASSERT_TRUE(doc);
    CdotXSIParams p = doc->Root()->Child(0)->Params();
    EXPECT_EQ(p.Item(0).AsInt(), 8);  // counts printed as floats
    // A fraction gives no integer at all, where a plain cast would quietly turn 2.5 into 2.
    EXPECT_FALSE(p.Item(1).AsInt());
    EXPECT_FLOAT_EQ(*p.Item(1).AsFloat(), 2.5f);
    EXPECT_FLOAT_EQ(*p.Item(2).AsFloat(), 1e-05f);
    EXPECT_DOUBLE_EQ(*p.Item(3).AsDouble(), 0.1234567890123456);
    // The whole word must be a number; the leading 12 of `12abc` is not enough.
    EXPECT_FALSE(p.Item(4).AsDouble());
    EXPECT_FALSE(p.Item(5).AsInt());  // a quoted number is a string
    EXPECT_TRUE(p.Item(6).AsDouble());
    // 1e300 fits a double but is far above the float limit of about 3.4e38, so the result is empty
    // and not infinity.
    EXPECT_FALSE(p.Item(6).AsFloat());  // beyond float range
    EXPECT_FALSE(p.Item(6).AsInt());
    // The 64-bit limit is about 9.2e18. Converting a larger double to an integer is undefined in
    // C++, so the range has to be tested before the cast.
    EXPECT_FALSE(p.Item(7).AsInt());  // integral but beyond 64 bits
    EXPECT_FALSE(p.Item(8).AsInt());
}

struct BadCase {
    const char* what;
    std::string text;
    SI_Error code;
    // Both count from 1. In `A { { } }` the second brace is the fifth character, hence 2:5.
    SI_UInt line, column;
    const char* message;  // a part of the message
};

TEST(XSIParser, BadTextFailsWithItsPlace)
{
    const BadCase cases[] = {
        {"no header", "SI_Model m {}\n", SI_ERR_SYNTAX, 1, 1, "not a dotXSI text file"},
        {"binary file", "xsi 0300bin 0032\n\x01\x02", SI_ERR_BINARY, 1, 1, "binary dotXSI is not supported"},
        {"unclosed template", "xsi 0300txt 0032\nA {\n B {\n", SI_ERR_SYNTAX, 4, 1, "'B' opened at line 3, column 2"},
        {"stray close", "xsi 0300txt 0032\nA {}\n}\n", SI_ERR_SYNTAX, 3, 1, "unexpected '}'"},
        {"unterminated string", "xsi 0300txt 0032\nA {\n  \"never closed\n}\n", SI_ERR_SYNTAX, 3, 3,
         "unterminated string"},
        {"brace without a template word", "xsi 0300txt 0032\nA { { } }\n", SI_ERR_SYNTAX, 2, 5,
         "expected a template word"},
        {"control byte", std::string("xsi 0300txt 0032\nA { 1, \x01 }\n"), SI_ERR_SYNTAX, 2, 8, "control character"},
    };
    for (const auto& c : cases) {
        XSIError err;
        SI_Error code = 0;
        auto doc = CdotXSIDocument::Parse(c.text, err, code);
        EXPECT_FALSE(doc) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(err.line, c.line) << c.what << ": " << err.ToString();
        EXPECT_EQ(err.column, c.column) << c.what << ": " << err.ToString();
        EXPECT_NE(err.message.find(c.message), std::string::npos) << c.what << ": " << err.message;
    }
}

TEST(XSIParser, SceneReportsFileLineAndColumn)
{
    CSLScene scene;
    EXPECT_NE(XSIReadText(scene, "xsi 0300txt 0032\nA {\n", "broken.xsi"), SI_SUCCESS);
    // `rfind` with position 0 can match only at the very start, so this tests for a prefix. The
    // text ends after its second newline, which puts the end of file at 3:1.
    EXPECT_EQ(scene.GetError().ToString().rfind("broken.xsi:3:1: unexpected end of file", 0), 0u)
        << scene.GetError().ToString();
    CSLScene missing;
    EXPECT_EQ(missing.Open("/nonexistent/dir/file.xsi"), SI_ERR_FILE_OPEN);
    // After a failed `Open`, `Read` answers with an error code of its own, so a caller who skipped
    // the first check still gets a failure.
    EXPECT_EQ(missing.Read(), SI_ERR_NOT_OPEN);
    CSLScene folder;
    // On Linux a directory can be opened for reading and fails only once it is read, so `Open` has
    // to detect this case itself.
    EXPECT_EQ(folder.Open(ZYN_SOURCE_DIR), SI_ERR_FILE_OPEN);
    EXPECT_NE(folder.GetError().message.find("directory"), std::string::npos);
}

}  // namespace
