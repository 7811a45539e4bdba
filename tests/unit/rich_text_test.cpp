// The formatted-text reader of the rich-edit view: what each kind of markup becomes.
#include <gtest/gtest.h>

#include <string>

#include "script/rich_text.h"

namespace {
// Records runs as "{styles:text}" (b i u h, link as l=target) and breaks as "|L", "|P",
// "|I<depth>".
class Recorder : public RichSink {
 public:
  std::string out;
  void Text(const char* text, size_t length, unsigned style, const char* href,
            size_t hrefLength) override {
    out += "{";
    if (style & kRichBold) out += "b";
    if (style & kRichItalic) out += "i";
    if (style & kRichUnderline) out += "u";
    if (style & kRichHeading) out += "h";
    if (style & kRichLink) out += "l=" + std::string(href, hrefLength);
    out += ":" + std::string(text, length) + "}";
  }
  void Break(RichBreak kind, int depth) override {
    out += kind == RichBreak::Line ? "|L" : kind == RichBreak::Paragraph ? "|P" : "|I";
    if (kind == RichBreak::ListItem) out += std::to_string(depth);
  }
};

std::string Render(const char* text) {
  Recorder r;
  RenderRichText(text, r);
  return r.out;
}
}  // namespace

TEST(RichText, MarkupBecomesRunsAndBreaks) {
  struct Case {
    const char* what;
    const char* html;
    const char* expected;
  } cases[] = {
      {"paragraphs and a line break", "<p>One</p><p>Two<br>Three</p>",
       "|P{:One}|P|P{:Two}|L{:Three}|P"},
      {"bold, italic, underline nest", "<b>B <i>BI <u>BIU</u></i></b> plain</b>",
       "{b:B }{bi:BI }{biu:BIU}{: plain}"},
      {"strong and em", "<strong>S</strong><em>E</em></x>", "{b:S}{i:E}"},
      {"heading", "<h2>Title</h2>Body</p>", "|P{bh:Title}|P{:Body}|P"},
      {"nested lists", "<ul><li>A<ul><li>B</li></ul><li>C</ul></p>",
       "|P|I1{:A}|P|I2{:B}|P|I1{:C}|P|P"},
      {"links, quoted and not", "<a href=\"https://x.test/a b\">X</a> <A HREF=y>Y</A></p>",
       "{l=https://x.test/a b:X}{: }{l=y:Y}|P"},
      {"a link without a target is text", "<a name=n>N</a></p>", "{:N}|P"},
      {"blanks collapse, entities decode", "  a \r\n  b&amp;c&lt;&gt;&nbsp;&nbsp;d&#65;&zz;</p>",
       "{:a b&c<>  dA&zz;}|P"},
      {"style, script and title are skipped",
       "<style>p{}</style><title>T</title><script>x</script>V</p>", "{:V}|P"},
      {"a lone < is text", "1 < 2 </p>", "{:1 < 2 }|P"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.html), c.expected) << c.what;
}

TEST(RichText, PlainTextIsConvertedAsForTheBrowser) {
  // A blank line becomes one line break, two blank lines two; single line ends are blanks.
  EXPECT_EQ(Render("One\r\ntwo\r\n\r\nThree\r\n\r\n\r\nFour"),
            "{:One two}|L{:Three}|L|L{:Four}");
  // Text with only "<br>" and no closing tag is plain text: its line ends still convert.
  EXPECT_EQ(Render("a<br>b\r\n\r\nc"), "{:a}|L{:b}|L{:c}");
  // Runs of blanks keep their width (TextToHtml's non-breaking blanks).
  EXPECT_EQ(Render("a   b"), "{:a   b}");
}
