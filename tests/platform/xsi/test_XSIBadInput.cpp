// Bad dotXSI input (run under AddressSanitizer too): each case fails cleanly with its line and
// column, reads nothing out of bounds and allocates no more than the file's size calls for.
#include "XSITestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Reads in binary mode so that cut offsets match the bytes of the file. A fixture that cannot be
// opened gives an empty string, which the caller has to check.
std::string Load(const char* name)
{
    std::ifstream in(std::string(ZYN_SOURCE_DIR "/tests/platform/xsi/fixtures/") + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const char* kFixtures[] = {"cube30.xsi", "skin30.xsi", "shaders35.xsi", "frame101.xsi"};

TEST(XSIBadInput, TruncationAtEveryTemplateBoundaryFailsWithAPlace)
{
    for (const char* f : kFixtures) {
        const std::string text = Load(f);
        ASSERT_FALSE(text.empty()) << f;
        size_t cuts = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '{' && text[i] != '}')
                continue;
            // Each brace is cut twice, just before it and just after it, so both a missing and a
            // dangling brace are tried.
            for (size_t cut : {i, i + 1}) {
                CSLScene s;
                SI_Error r = XSIReadText(s, text.substr(0, cut), f);
                ++cuts;
                if (r == SI_SUCCESS)
                    continue;  // cut right after a complete top-level template
                EXPECT_GE(s.GetError().line, 1u) << f << " cut at " << cut << ": " << s.GetError().ToString();
                EXPECT_FALSE(s.GetError().message.empty());
                // A failed read must not leave a partial scene for callers to walk.
                EXPECT_FALSE(s.Root());
            }
        }
        // Guards against a fixture with hardly any braces, which would let the loop pass without
        // testing much. At two cuts per brace it takes at least 6 braces.
        EXPECT_GT(cuts, 10u) << f;
    }
}

// Line and column count from 1, and message is only a part of the expected text.
struct Case {
    const char* what;
    std::string text;
    SI_UInt line, column;
    const char* message;
};

const std::string kHead = "xsi 0300txt 0032\n";

TEST(XSIBadInput, ContentErrorsNameTheirPlace)
{
    const Case cases[] = {
        {"count larger than the values",
         kHead + "SI_Model M {\n SI_Mesh S {\n  SI_Shape P {\n   1,\n   \"ORDERED\",\n   100,\n   \"POSITION\",\n   "
                 "0,0,0,\n   1,1,1,\n  }\n }\n}\n",
         7, 4, "count 100 needs 300 values, but only 6 follow"},
        {"triangle count larger than the indices",
         kHead + "SI_Model M {\n SI_Mesh S {\n  SI_TriangleList T {\n   2000000000,\n   \"\",\n   \"\",\n   0,1,2,\n  "
                 "}\n }\n}\n",
         5, 4, "needs 6000000000 indices"},
        {"key count larger than the keys",
         kHead + "SI_Model M {\n SI_FCurve C { \"M\", \"SCALING-X\", \"LINEAR\", 1, 1, 1000000,\n 0, 1,\n }\n}\n", 3,
         50, "key count 1000000 needs 2000000 values"},
        {"count too small, values not in whole entries",
         kHead + "SI_Model M {\n SI_Mesh S {\n  SI_Shape P {\n   1, \"ORDERED\",\n   1, \"POSITION\",\n   0,0,0, "
                 "1,1,\n  }\n }\n}\n",
         6, 4, "does not match the 5 values"},
        {"non-numeric where a number belongs",
         kHead + "SI_Model M {\n SI_Transform T {\n  1,1,1,\n  0,abc,0,\n  0,0,0,\n }\n}\n", 5, 5,
         "expected a number for the rotation, found 'abc'"},
        {"a string where a number belongs",
         kHead + "SI_Model M {\n SI_Camera C {\n  0,0,0, 0,0,0, \"roll\", 45, 0.1, 100,\n }\n}\n", 4, 17,
         "expected a number for the roll"},
        {"too few values", kHead + "SI_Model M {\n SI_Visibility {\n }\n}\n", 3, 2, "the values end here"},
        {"unknown light type", kHead + "SI_Model M {\n SI_Light L { 9, 1,1,1, 0,0,0 }\n}\n", 3, 2,
         "unknown light type 9"},
        {"polygon corner counts disagree",
         kHead + "SI_Model M {\n SI_Mesh S {\n  SI_PolygonList P { 1, \"\", \"\", 3, 4, 0,1,2 }\n }\n}\n", 4, 39,
         "announces 3"},
        {"unbalanced braces", kHead + "SI_Model M {\n SI_Transform T {\n  1,1,1, 0,0,0, 0,0,0,\n}\n", 6, 1,
         "expected '}' to close 'SI_Model M'"},
    };
    for (const auto& c : cases) {
        CSLScene s;
        EXPECT_NE(XSIReadText(s, c.text), SI_SUCCESS) << c.what;
        EXPECT_EQ(s.GetError().line, c.line) << c.what << ": " << s.GetError().ToString();
        EXPECT_EQ(s.GetError().column, c.column) << c.what << ": " << s.GetError().ToString();
        EXPECT_NE(s.GetError().message.find(c.message), std::string::npos) << c.what << ": " << s.GetError().message;
    }
}

// The counts say 1, but 9 position values make 3 whole vertices and 6 indices make 2 whole
// triangles, so the values win. The 5 values in the test above fit no whole number of entries and
// are refused.
TEST(XSIBadInput, TooSmallCountsAreAcceptedWhenTheValuesAreUnambiguous)
{
    CSLScene s;
    ASSERT_EQ(
        XSIReadText(s, kHead + "SI_Model M {\n SI_Mesh S {\n  SI_Shape P {\n   1, \"ORDERED\",\n   1, \"POSITION\",\n"
                               "   0,0,0, 1,1,1, 2,2,2,\n  }\n"
                               "  SI_TriangleList T { 1, \"\", \"\", 0,1,2, 2,1,0 }\n }\n}\n"),
        SI_SUCCESS)
        << s.GetError().ToString();
    auto* mesh = dynamic_cast<CSLMesh*>(s.Root()->GetChildrenList()[0]->Primitive());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->Shape()->GetVertexCount(), 3);
    EXPECT_EQ(mesh->TriangleLists()[0]->GetTriangleCount(), 2);
}

TEST(XSIBadInput, TenMegabyteStrings)
{
    std::string big(10 << 20, 'x');
    CSLScene s;
    ASSERT_EQ(XSIReadText(s, kHead + "SI_FileInfo {\n \"" + big + "\",\n \"u\",\n \"d\",\n \"o\",\n}\n"), SI_SUCCESS);
    EXPECT_EQ(std::string(s.FileInfo()->GetProjectName()).size(), big.size());
    CSLScene t;
    EXPECT_EQ(XSIReadText(t, kHead + "SI_FileInfo {\n \"" + big), SI_ERR_SYNTAX);
    EXPECT_EQ(t.GetError().line, 3u);
    EXPECT_EQ(t.GetError().column, 2u);
}

TEST(XSIBadInput, HundredThousandLevelsWithoutStackOverflow)
{
    const int depth = 100000;
    std::string open, close;
    open.reserve(depth * 10);
    for (int i = 0; i < depth; ++i)
        open += "Deep {\n";
    close.assign(depth, '}');
    CSLScene generic;
    ASSERT_EQ(XSIReadText(generic, kHead + open + "1,\n" + close + "\n"), SI_SUCCESS) << generic.GetError().ToString();
    // The extra template is the root that holds the outermost Deep.
    EXPECT_EQ(generic.Document()->TemplateCount(), size_t(depth) + 1);

    std::string models;
    for (int i = 0; i < depth; ++i)
        models += "SI_Model M {\n";
    CSLScene nested;
    // The braces balance, so this is a content error and not a syntax error: scene models have a
    // depth limit that generic templates do not meet at this depth.
    EXPECT_EQ(XSIReadText(nested, kHead + models + close + "\n"), SI_ERR_CONTENT);
    EXPECT_NE(nested.GetError().message.find("models nested deeper than"), std::string::npos);
    EXPECT_EQ(nested.GetError().line, 1002u);

    CSLScene unclosed;
    EXPECT_EQ(XSIReadText(unclosed, kHead + open), SI_ERR_SYNTAX);
    EXPECT_EQ(unclosed.GetError().line, SI_UInt(depth) + 2);
}

TEST(XSIBadInput, TreeStaysWithinTheFileSize)
{
    // The tree takes 8 bytes per value (in blocks of 64 Ki values), every value at least two bytes
    // of text.
    std::string text = kHead + "V {\n";
    for (int i = 0; i < 200000; ++i)
        text += "1,";
    text += "W { 2, X { 3, } 4, Y { 5, } 6, }\n";  // values between children are moved, not lost
    text += "\n}\n";
    XSIError err;
    SI_Error code;
    auto doc = CdotXSIDocument::Parse(text, err, code);
    ASSERT_TRUE(doc);
    // 8 bytes for a value written in 2 bytes of text gives the factor 4. The rest allows for one
    // partly used block of 64 Ki values and 4096 bytes of small change.
    EXPECT_LE(doc->TreeBytes(), 4 * text.size() + (64 << 10) * 8 + 4096);
    // Child(0) of the root is V, and its first child is W. The values 2, 4 and 6 must come out
    // together and in order although X and Y stand between them.
    EXPECT_EQ(XSITreeString(doc->Root()->Child(0)->Child(0)), "W[2 4 6]{X[3] Y[5]}");
}

}  // namespace
