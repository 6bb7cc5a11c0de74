#include "engine/mail/css_url_rewriter.h"
#include "engine/mail/html_depth_guard.h"
#include "engine/mail/mail_json.h"
#include "engine/mail/remote_images.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>

using ostrel::engine::processRemoteImages;

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

struct Case
{
    const char *name;
    std::string html;
    int remote;
    std::vector<std::string> keptWhenBlocked; // must survive removal
};

// Every remote URL in these cases points at "t.example", so "nothing of t.example is left"
// proves that the removal was complete.
std::vector<Case> cases()
{
    return {
        {"https image", R"(<p>Oi</p><img src="https://t.example/a.png" alt="logo">)", 1, {"<p>Oi</p>", R"(alt="logo")"}},
        {"http image", R"(<img src="http://t.example/a.png">)", 1, {"<img>"}},
        {"protocol-relative and upper-case scheme", R"(<img src="//t.example/p.gif"><img src="HTTPS://t.example/q.gif">)", 2, {}},
        {"tab and spaces hidden in the scheme", "<img src=\" ht\ttps://t.example/a\">", 1, {}},
        {"srcset keeps its inline candidates",
         R"(<img src="data:image/png;base64,AAAA" srcset="https://t.example/a.png 1x, cid:logo@x 2x">)", 1,
         {R"(src="data:image/png;base64,AAAA")", R"(srcset="cid:logo@x 2x")"}},
        {"picture source srcset", R"(<picture><source srcset=",,https://t.example/w.webp"><img src="cid:x"></picture>)", 1, {R"(src="cid:x")"}},
        {"inline style url()", R"(<div style="background:url('https://t.example/bg.png') no-repeat;color:red">x</div>)", 1,
         {"background:none no-repeat;color:red"}},
        {"entity-encoded parentheses in a style attribute",
         R"(<b style="background: url&#40;https://t.example/e&#41;; list-style-image: url&lpar;https://t.example/f&rpar;">x</b>)", 2, {}},
        {"background attribute on body, table and cell",
         R"(<body background="https://t.example/b.jpg"><table background="http://t.example/t.jpg"><tr><td background="//t.example/c.jpg">x</td></tr></table></body>)", 3,
         {"<table>", "<td>x</td>"}},
        {"style element: url(), @import, font and escaped url(",
         "<style>@import 'https://t.example/a.css'; p{background:url(https://t.example/b.png)}"
         " @font-face{src:url(\"https://t.example/f.woff\") format('woff')} i{background:\\75 \\72 \\6C (https://t.example/x)}</style><p>x</p>",
         4, {"<p>x</p>", "format('woff')"}},
        {"image-set and attr(url)", R"(<style>a{background:image-set("https://t.example/1x.png" 1x)} s::after{content:attr(data-u url)}</style>)", 2, {}},
        {"data: and cid: images are not remote",
         R"h(<img src="data:image/gif;base64,R0lGOD"><img src="cid:part1@x"><div style="background:url(data:image/png;base64,AA)"></div>)h", 0,
         {R"(src="data:image/gif;base64,R0lGOD")", R"(src="cid:part1@x")", "url(data:image/png;base64,AA)"}},
        {"relative references reach nothing", R"(<img src="logo.png"><a href="https://ok.example/link">link</a>)", 0,
         {R"(src="logo.png")", R"(href="https://ok.example/link")"}},
        {"svg image, feImage and fill url()",
         R"h(<svg><image href="https://t.example/s.png"/><image xlink:href="https://t.example/x.png"/><feImage href="//t.example/f"/><rect fill="url(https://t.example/p#g)"/></svg>)h",
         4, {"<svg>"}},
        {"video poster counts, media sources are dropped", R"(<video poster="https://t.example/p.jpg" src="https://t.example/v.mp4"></video>)", 1, {"<video>"}},
        {"input type=image and menuitem icon", R"(<input type="image" src="https://t.example/i"><menuitem icon="https://t.example/m"></menuitem>)", 2, {}},
    };
}

} // namespace

TEST(RemoteImages, CountsAndRemovesEachKindOfRemoteImage)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const auto blocked = processRemoteImages(c.html, false);
        EXPECT_EQ(blocked.remoteImages, c.remote);
        EXPECT_EQ(blocked.html.find("t.example/"), std::string::npos) << blocked.html;
        for (const std::string &kept : c.keptWhenBlocked)
            EXPECT_NE(blocked.html.find(kept), std::string::npos) << kept << " missing in " << blocked.html;
    }
}

TEST(RemoteImages, KeepCountsTheSameImagesButLeavesThemIn)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const auto shown = processRemoteImages(c.html, true);
        EXPECT_EQ(shown.remoteImages, c.remote);
        if (c.remote > 0) {
            EXPECT_NE(shown.html.find("t.example/"), std::string::npos) << shown.html;
        }
    }
    const auto shown = processRemoteImages(R"(<img src="https://t.example/a.png" srcset="https://t.example/b.png 2x">)", true);
    EXPECT_EQ(shown.remoteImages, 1); // one image, however many of its attributes point outside
    EXPECT_EQ(shown.html, R"(<img src="https://t.example/a.png" srcset="https://t.example/b.png 2x">)");
}

TEST(RemoteImages, ActiveContentIsRemovedEvenWhenImagesAreShown)
{
    const std::string html =
        R"(<base href="https://t.example/"><meta http-equiv="refresh" content="0; url=https://t.example/r">)"
        R"(<link rel="stylesheet" href="https://t.example/s.css"><script src="https://t.example/j.js"></script>)"
        R"(<script>new Image().src='https://t.example/js'</script><iframe src="https://t.example/f"></iframe>)"
        R"(<object data="https://t.example/o"><p>fallback</p></object><embed src="https://t.example/e">)"
        R"h(<a href="https://ok.example/" ping="https://t.example/ping" onclick="x()">link</a>)h"
        R"(<audio src="https://t.example/a.mp3"></audio>)";
    for (bool keep : {false, true}) {
        const auto result = processRemoteImages(html, keep);
        EXPECT_EQ(result.remoteImages, 0);
        EXPECT_EQ(result.html.find("t.example"), std::string::npos) << result.html;
        EXPECT_NE(result.html.find("<p>fallback</p>"), std::string::npos) << result.html;
        EXPECT_NE(result.html.find(R"(<a href="https://ok.example/">link</a>)"), std::string::npos) << result.html;
    }
}

TEST(RemoteImages, FragmentsStayFragmentsAndTextIsUntouched)
{
    EXPECT_EQ(processRemoteImages("<p>Olá, <b>mundo</b> &amp; cia &lt;3</p>", false).html,
              "<p>Olá, <b>mundo</b> &amp; cia &lt;3</p>");
    EXPECT_EQ(processRemoteImages("", false).html, "");
    EXPECT_EQ(processRemoteImages("texto puro", false).html, "texto puro");
}

// The HTTPLeaks page tries every way a document can make a request. After removal, the only
// addresses left may be ones nothing loads on its own: links, form targets, texts of <meta>
// and of plain attributes, and processing instructions turned into comments.
TEST(RemoteImages, HttpLeaksCorpusLeavesNothingThatLoads)
{
    const std::string leak = readFile(std::string(ENGINE_TEST_DATA_DIR) + "/httpleaks/leak.html");
    ASSERT_GT(leak.size(), 10000u);
    const auto blocked = processRemoteImages(leak, false);
    EXPECT_GE(blocked.remoteImages, 60);

    const std::set<std::string> inert = {
        "button-formaction", "css-attr-notation", "form-action", "image-href", "img-longdesc",
        "import-implementation", "import-implementation-2", "isindex-action", "isindex-formaction",
        "meta-name-copyright-reading-view", "meta-name-displaydate-reading-view", "meta-name-msa-badge",
        "meta-name-msa-config", "meta-name-msa-logo-1", "meta-name-msa-logo-2", "meta-name-msa-logo-3",
        "meta-name-msa-logo-4", "meta-name-msa-notification", "meta-name-msa-task", "meta-name-msa-task-icon",
        "meta-name-msa-tile-image", "meta-property-al-web-url", "meta-property-reading-view", "svg-a-text",
        "svg-via-data", "vml-line-imgdata-href", "xslt-stylesheet", "css-source-map",
    };
    const std::regex url(R"(leaking\.via/([A-Za-z0-9_-]+))");
    std::set<std::string> left;
    for (auto it = std::sregex_iterator(blocked.html.begin(), blocked.html.end(), url); it != std::sregex_iterator(); ++it)
        left.insert((*it)[1]);
    for (const std::string &id : left)
        EXPECT_TRUE(inert.contains(id)) << "still loads: " << id;
    for (const char *mustGo : {"img-src", "img-srcset", "picture-source-srcset", "css-background", "inline-css-background",
                               "css-escape-url-1", "css-font-face-src", "svg-image-href", "body-background", "video-poster"})
        EXPECT_FALSE(left.contains(mustGo)) << mustGo;

    const auto shown = processRemoteImages(leak, true);
    EXPECT_EQ(shown.remoteImages, blocked.remoteImages);
    EXPECT_NE(shown.html.find("leaking.via/img-src"), std::string::npos);
    EXPECT_EQ(shown.html.find("leaking.via/script-src"), std::string::npos);
    EXPECT_EQ(shown.html.find("leaking.via/iframe-src"), std::string::npos);
}

// Whatever comes in, what goes out has no remote image left: processing it again finds none,
// also where a second parser would read the markup differently (the <math>/<style> case).
TEST(RemoteImages, JunkNeverCrashesAndTheOutputIsClean)
{
    std::vector<std::string> inputs = {
        std::string(200000, '<'),
        "<img src=\"https://t.example/a",
        "<style>a{background:url(https://t.example/x",
        "<style>a{background:url('https://t.example/x",
        "<svg><style><![CDATA[ c{fill:url(https://t.example/c)} ]]></style></svg>",
        "<math><mtext><table><mglyph><style><img src=https://t.example/m>",
        "<noscript><p title=\"</noscript><img src=https://t.example/n>\"></p></noscript>",
        "<table><td background=https://t.example/x><table><td background=https://t.example/y>",
        std::string("\0\xff\xfe<img\0src=https://t.example/z>", 30),
        "<p style=\"background:\\75\\72\\6c(https://t.example/e)\">",
    };
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    inputs.push_back(deep + "<img src=https://t.example/deep>");

    // Random splices of tricky fragments.
    const std::vector<std::string> pieces = {
        "<img src=", "https://t.example/r", "\"", "'", ">", "<style>", "</style>", "url(", ")", "<svg>",
        "<image href=", "srcset=", ",", " 2x", "<!--", "-->", "<table>", "<td background=", "\\", "&#40;",
        "<math>", "<select>", "<template>", "</", "<plaintext>", "<xmp>", "@import ", "image-set(", "\xc3",
    };
    std::mt19937 random(20240601);
    for (int n = 0; n < 3000; ++n) {
        std::string html;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k)
            html += pieces[random() % pieces.size()];
        inputs.push_back(std::move(html));
    }

    for (const std::string &html : inputs) {
        const auto once = processRemoteImages(html, false);
        const auto twice = processRemoteImages(once.html, false);
        ASSERT_EQ(twice.remoteImages, 0) << "input: " << html << "\nfirst pass: " << once.html;
        (void)processRemoteImages(html, true);
    }
}

// Markup that a browser re-parents differently from the parser here (a </p> or </br> inside
// SVG moves the <style> out into HTML), active links, form targets and SMIL values: with
// images off, nothing of t.example may be left that a browser could load, and no script link.
TEST(RemoteImages, ReparentedStylesLinksFormsAndAnimationsLeaveNothingActive)
{
    const std::vector<std::pair<const char *, std::string>> inputs = {
        {"style after </p> in svg", "<svg></p><style>a{background:url(https://t.example/a)}</style></svg>"},
        {"style after </br> in svg", "<svg></br><style>a{background:url(https://t.example/b)}</style></svg>"},
        {"style text split by an element", "<svg></p><style><g>*{background:url(https://t.example/g)}</g></style></svg>"},
        {"style text split by a comment", "<svg><style>*{background:url(<!---->https://t.example/c)}</style></svg>"},
        {"html element inside svg", "<svg><p><style>*{background:url(https://t.example/p)}</style></p></svg>"},
        {"javascript link", R"h(<a href="javascript:alert(1)">x</a><a href=" JaVa&#x09;script:alert(2)">y</a>)h"},
        {"vbscript and data links", R"h(<a href="vbscript:msgbox">x</a><a href="data:text/html,<script>1</script>">y</a>)h"},
        {"formaction", R"h(<form><button formaction="javascript:alert(1)">x</button><input type=submit formaction="https://t.example/f"></form>)h"},
        {"form action", R"h(<form action="https://t.example/post"><input name=q></form>)h"},
        {"svg xlink:href script", R"h(<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>)h"},
        {"smil set to url()", R"h(<svg><rect><set attributeName="fill" to="url(https://t.example/s)"/></rect></svg>)h"},
        {"smil values with escapes", R"h(<svg><rect><animate attributeName="fill" values="red;\75 rl(https://t.example/v)"/></rect></svg>)h"},
    };
    for (const auto &[name, html] : inputs) {
        SCOPED_TRACE(name);
        const auto blocked = processRemoteImages(html, false);
        EXPECT_EQ(blocked.html.find("t.example"), std::string::npos) << blocked.html;
        for (const char *active : {"javascript", "JaVa", "vbscript", "data:text", "action="})
            EXPECT_EQ(blocked.html.find(active), std::string::npos) << blocked.html;
        const auto shown = processRemoteImages(html, true);
        for (const char *active : {"javascript", "JaVa", "vbscript", "data:text", "action="})
            EXPECT_EQ(shown.html.find(active), std::string::npos) << shown.html;
    }
    // Links of the web, mail and message parts stay.
    const auto links = processRemoteImages(
        R"h(<a href="https://ok.example/">a</a><a href="mailto:ana@ok.example">b</a><a href="cid:part">c</a><a href="#top">d</a>)h", false);
    EXPECT_EQ(links.html,
              R"h(<a href="https://ok.example/">a</a><a href="mailto:ana@ok.example">b</a><a href="cid:part">c</a><a href="#top">d</a>)h");
}

// An end tag does not close an element beyond <object> (or a table, cell, template…), and the
// end tag of an ordinary element does not close past any "special" one (div, section, …), so
// "<div><object></div>" or "<span><div></span>" repeated nests ever deeper: the parser took
// minutes and gigabytes over such soups. Both the view and the text taken at import must see
// them as too deep.
TEST(RemoteImages, EndTagsThatCannotCloseCountAsNesting)
{
    for (const char *unit : {"<div><object></div>", "<span><div></span>", "<label><section></label>", "<cite><aside></cite>"}) {
        SCOPED_TRACE(unit);
        std::string soup;
        for (int i = 0; i < 8000; ++i)
            soup += unit;
        soup += "fim <img src=https://t.example/o>";
        EXPECT_TRUE(ostrel::engine::HtmlDepthGuard::tooDeep(soup));
        const auto shown = processRemoteImages(soup, false);
        EXPECT_EQ(shown.html, "fim ");
        EXPECT_EQ(ostrel::engine::MailJson::htmlToText(soup), "fim ");
    }

    // Ordinary mail closes what it opens, inside tables too, and the end tag of a block closes
    // the inline elements left open inside it.
    std::string table = "<table>";
    for (int i = 0; i < 3000; ++i)
        table += "<tr><td><div><font>x</font></div></td></tr><div><span><b>y</div>";
    EXPECT_FALSE(ostrel::engine::HtmlDepthGuard::tooDeep(table + "</table>"));
}

// HTML past the parser's byte limit is never parsed: the reader gets its text, and the text
// taken at import is the same text.
TEST(RemoteImages, HtmlOverTheByteLimitComesBackAsText)
{
    std::string big;
    while (big.size() <= ostrel::engine::HtmlDepthGuard::kMaxBytes)
        big += "<p>palavra</p>";
    big += "<img src=https://t.example/big>";
    const auto shown = processRemoteImages(big, false);
    EXPECT_EQ(shown.html.find('<'), std::string::npos);
    EXPECT_EQ(shown.html.find("t.example"), std::string::npos);
    EXPECT_EQ(shown.html.substr(0, 14), "palavrapalavra");
    EXPECT_EQ(ostrel::engine::MailJson::htmlToText(big).substr(0, 14), "palavrapalavra");
}

// An SVG document brought in by <use href="data:…"> can load what it likes, and a string in a
// custom property reaches image-set() through var(): with images off, neither may survive.
// References into the message itself and strings that only mention a scheme stay.
TEST(RemoteImages, SvgReferencesAndAddressStringsInCss)
{
    struct Leak
    {
        const char *name;
        std::string html;
        const char *gone;
        int remote;
    };
    const std::vector<Leak> leaks = {
        {"use with a data: document", R"(<svg><use href="data:image/svg+xml;base64,PHN2Zz4="/></svg>)", "data:", 0},
        {"use with xlink:href to a file", R"(<svg><use xlink:href="sprites.svg#a"/></svg>)", "sprites", 0},
        {"custom property in a style element",
         R"h(<style>p{--u:"https://t.example/u";background:image-set(var(--u) 1x)}</style><p>x</p>)h", "t.example", 1},
        {"custom property in a style attribute", R"h(<p style="--v:'//t.example/v';background-image:var(--v)">x</p>)h", "t.example", 1},
    };
    for (const Leak &leak : leaks) {
        SCOPED_TRACE(leak.name);
        const auto blocked = processRemoteImages(leak.html, false);
        EXPECT_EQ(blocked.html.find(leak.gone), std::string::npos) << blocked.html;
        EXPECT_EQ(blocked.remoteImages, leak.remote);
        EXPECT_NE(blocked.html.find('<'), std::string::npos) << "the markup stays";
    }
    // <use> of a data: document goes even with images shown: it is never an image.
    EXPECT_EQ(processRemoteImages(leaks[0].html, true).html.find("data:"), std::string::npos);

    const std::string kept = R"(<svg><use href="#icone"/><image href="data:image/png;base64,AA"/></svg>)"
                             R"(<p style="content:'Nota: leia'">x</p>)";
    const auto same = processRemoteImages(kept, false);
    EXPECT_NE(same.html.find(R"(href="#icone")"), std::string::npos) << same.html;
    EXPECT_NE(same.html.find("data:image/png"), std::string::npos) << same.html;
    EXPECT_NE(same.html.find("'Nota: leia'"), std::string::npos) << same.html;
}

// Each "url" inside attr( used to rescan every open parenthesis: 200,000 of each took many
// minutes. The scan is linear now; the bound only tells a hang from an answer.
TEST(RemoteImages, LongRunsOfParenthesesDoNotHang)
{
    std::string css = "p{content:attr(x";
    css.append(200000, '(');
    for (int i = 0; i < 200000; ++i)
        css += " url";
    const auto started = std::chrono::steady_clock::now();
    const auto blocked = processRemoteImages("<style>" + css + "</style>", false);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(blocked.remoteImages, 1);
}

// Found by fuzzing: "none" written over a url() fused with an escaped name right after it
// ("none\75 rl(" read as the function "noneurl("), so a second reading found a string the first
// had read as part of a (bad, harmless) url. What was cleaned must read the same again.
TEST(RemoteImages, ARemovedUrlDoesNotFuseWithAnEscapeAfterIt)
{
    using ostrel::engine::CssUrlRewriter;
    const std::string css = R"(a{background:url(https://t.example/a)\75 rl(x "https://t.example/b")})";
    const auto once = CssUrlRewriter::rewrite(css, false);
    EXPECT_EQ(once.remote, 1);
    EXPECT_EQ(CssUrlRewriter::rewrite(once.css, false).remote, 0) << once.css;

    // Every input of the CSS fuzzing corpus (two of them found by fuzzing: the escape above,
    // and a quote swallowed inside a removed url() that flips which text is a string after it).
    const std::filesystem::path corpus = std::filesystem::path(ENGINE_TEST_DATA_DIR) / "../../../engine/fuzz/corpus-css";
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        const std::string text = readFile(entry.path().string());
        const auto cleaned = CssUrlRewriter::rewrite(text, false);
        EXPECT_EQ(CssUrlRewriter::rewrite(cleaned.css, false).remote, 0) << entry.path();
        EXPECT_EQ(CssUrlRewriter::rewrite(text, true).remote, cleaned.remote) << entry.path();
        ++files;
    }
    EXPECT_GE(files, 7);
}
