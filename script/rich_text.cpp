// A small HTML reader for the rich-edit view: tags that format, break or structure the
// text; everything else is dropped, as a browser drops tags it does not know.
#include "script/rich_text.h"

#include <string.h>

#include "fsys/textconv.h"
#include "script/html_text.h"

namespace {
// Caps the list depth handed to the sink with each break. Lists opened beyond it keep depth 8.
constexpr int kMaxDepth = 8;
// Text gathers here and is flushed when full or before any style change or break. Each Text call
// therefore carries one style and one link, and long text arrives in several calls.
constexpr size_t kRunSize = 512;

// name points into the source and is not terminated; length is its character count.
struct TagName {
  const char* name;
  bool closing;
  size_t length;  // of the name
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool NameIs(const TagName& tag, const char* name) {
  // Needs an exact length and ignores case: "B" matches "b", but "br" does not match "b".
  return strlen(name) == tag.length && CompareNoCaseN(tag.name, name, tag.length) == 0;
}

// The value of attribute `name` inside a tag (quoted or not), or null.
const char* Attribute(const char* tag, const char* end, const char* name, size_t* length) {
  size_t n = strlen(name);
  // The name must follow a blank, so "data-href" does not match "href". The caller starts past
  // "<a", so p[-1] lies inside the tag. For "<a href='x.htm'>" the result points at x with length
  // 5. An unquoted value ends at a blank or at the tag's end.
  for (const char* p = tag; p + n < end; p++) {
    if (!IsBlank(p[-1]) || CompareNoCaseN(p, name, n) != 0) continue;
    const char* v = p + n;
    while (v < end && IsBlank(*v)) v++;
    if (v >= end || *v != '=') continue;
    for (v++; v < end && IsBlank(*v);) v++;
    char quote = v < end && (*v == '"' || *v == '\'') ? *v++ : 0;
    const char* stop = v;
    while (stop < end && (quote ? *stop != quote : !IsBlank(*stop))) stop++;
    *length = static_cast<size_t>(stop - v);
    return v;
  }
  return nullptr;
}

// Decodes the entity at p ("&...;") into out; returns its length in the text, 0 if none.
size_t Entity(const char* p, char* out) {
  static const struct {
    const char* name;
    char value;
  } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"nbsp;", ' '},
                {"apos;", '\''}};
  // Named entities match without regard to case. The return counts the "&" and the ";": "&amp;"
  // gives 5.
  for (const auto& e : kNamed) {
    size_t n = strlen(e.name);
    if (CompareNoCaseN(p + 1, e.name, n) == 0) {
      *out = e.value;
      return n + 1;
    }
  }
  // Only decimal numeric entities are decoded, with up to six digits and a value from 32 to 255:
  // "&#65;" gives 'A' and 5. Anything else returns 0.
  if (p[1] == '#') {
    unsigned value = 0;
    size_t i = 2;
    for (; p[i] >= '0' && p[i] <= '9' && i < 8; i++) value = value * 10 + unsigned(p[i] - '0');
    if (i > 2 && p[i] == ';' && value >= 32 && value < 256) {
      *out = static_cast<char>(value);
      return i + 1;
    }
  }
  return 0;
}

// The length of the text at an "&" that Entity does not decode: to a ";" (included) or to
// the next blank, "<" or "&".
size_t UnknownEntityLength(const char* p) {
  // "&foo;" gives 5 and "&foo bar" gives 4.
  size_t n = strcspn(p + 1, "; \t\r\n<&") + 1;
  return p[n] == ';' ? n + 1 : n;
}

class Reader {
 public:
  explicit Reader(RichSink& sink) : sink_(sink) {}

  void Run(const char* p) {
    while (*p != 0) {
      if (*p == '<') {
        p = Tag(p);
      } else if (*p == '&') {
        char c;
        size_t n = Entity(p, &c);
        // An unknown entity is reported, but its "&" still goes out as text and reading resumes
        // right after it, so the rest appears as plain text. Only a lowercase "&nbsp;" gives a
        // blank that is not collapsed.
        if (n == 0 && skipping_ == 0) sink_.Dropped(false, p, UnknownEntityLength(p));
        Put(n > 0 ? c : '&', n > 0 && p[1] == 'n');
        p += n > 0 ? n : 1;
      } else {
        Put(*p, false);
        p++;
      }
    }
    Flush();
  }

 private:
  void Put(char c, bool hardBlank) {
    // Nothing is emitted inside style, script or title.
    if (skipping_ > 0) return;
    if (!hardBlank && IsBlank(c)) {
      // Blanks, including tab, CR and LF, become one space. A blank at a run's start is kept only
      // if text came since the last break, so "a \n b" gives "a b".
      if (length_ == 0 ? !afterText_ : run_[length_ - 1] == ' ') return;
      c = ' ';
    }
    if (length_ == kRunSize) Flush();
    run_[length_++] = c;
    afterText_ = true;
  }

  void Flush() {
    if (length_ > 0) sink_.Text(run_, length_, style_, href_, hrefLength_);
    length_ = 0;
  }

  void Break(RichBreak kind) {
    Flush();
    // Blanks right after a break are dropped.
    afterText_ = false;
    sink_.Break(kind, depth_);
  }

  void Style(unsigned flag, bool on) {
    Flush();
    style_ = on ? style_ | flag : style_ & ~flag;
  }

  // Handles the tag at p; returns the position after it.
  const char* Tag(const char* p) {
    const char* end = strchr(p, '>');
    // The "| 0x20" lowercases letters, so "<B" starts a tag, while "<3" or "< b" are text.
    char next = static_cast<char>(p[1] | 0x20);
    bool tagStart = (next >= 'a' && next <= 'z') || p[1] == '/' || p[1] == '!';
    if (end == nullptr || !tagStart) {  // a "<" that opens no tag is text
      Put('<', false);
      return p + 1;
    }
    TagName tag = {p + 1, p[1] == '/', 0};
    if (tag.closing) tag.name++;
    // The name stops at a blank, a "/" or the ">": "<br/>" gives "br", and "</b>" gives a closing
    // "b".
    while (tag.name + tag.length < end && !IsBlank(tag.name[tag.length]) &&
           tag.name[tag.length] != '/')
      tag.length++;
    // style, script and title nest as a counter that a closing tag never takes below zero; their
    // content is dropped.
    if (NameIs(tag, "style") || NameIs(tag, "script") || NameIs(tag, "title"))
      skipping_ += tag.closing ? (skipping_ > 0 ? -1 : 0) : 1;
    else if (NameIs(tag, "b") || NameIs(tag, "strong"))
      Style(kRichBold, !tag.closing);
    else if (NameIs(tag, "i") || NameIs(tag, "em"))
      Style(kRichItalic, !tag.closing);
    else if (NameIs(tag, "u"))
      Style(kRichUnderline, !tag.closing);
    else if (tag.length == 2 && (tag.name[0] | 0x20) == 'h' && tag.name[1] >= '1' && tag.name[1] <= '6')
      Heading(tag.closing);
    else if (NameIs(tag, "br"))
      Break(RichBreak::Line);
    else if (NameIs(tag, "p") || NameIs(tag, "div"))
      Break(RichBreak::Paragraph);
    else if (NameIs(tag, "ul") || NameIs(tag, "ol"))
      List(tag.closing);
    else if (NameIs(tag, "li")) {
      // Opening and closing p and div both give paragraph breaks, br gives a line break in any
      // form, and li only when it opens.
      if (!tag.closing) Break(RichBreak::ListItem);
    } else if (NameIs(tag, "a"))
      Link(tag.closing ? nullptr : p, end);
    else if (skipping_ == 0)
      sink_.Dropped(true, p + 1, static_cast<size_t>(tag.name + tag.length - p - 1));
    return end + 1;
  }

  void Heading(bool closing) {
    // The break flushes first, so text before the heading keeps its old style. Closing clears
    // heading and bold, whatever set them.
    Break(RichBreak::Paragraph);
    style_ = closing ? style_ & ~(kRichHeading | kRichBold) : style_ | kRichHeading | kRichBold;
  }

  void List(bool closing) {
    // Depth changes before the break, so the break carries the new depth.
    if (closing && depth_ > 0) depth_--;
    if (!closing && depth_ < kMaxDepth) depth_++;
    Break(RichBreak::Paragraph);
  }

  void Link(const char* tag, const char* end) {
    size_t length = 0;
    // tag + 2 skips "<a". A closing tag, or an opening one without href, ends the link style. href
    // points into the text being read and is not terminated.
    const char* href = tag != nullptr ? Attribute(tag + 2, end, "href", &length) : nullptr;
    Flush();
    href_ = href;
    hrefLength_ = href != nullptr ? length : 0;
    style_ = href != nullptr ? style_ | kRichLink : style_ & ~kRichLink;
  }

  RichSink& sink_;
  char run_[kRunSize];
  size_t length_ = 0;
  unsigned style_ = 0;
  const char* href_ = nullptr;
  size_t hrefLength_ = 0;
  int depth_ = 0;
  // Counts the open style, script and title tags.
  int skipping_ = 0;
  bool afterText_ = false;  // a blank here would separate words
};
}  // namespace

void RenderRichText(const char* text, RichSink& sink) {
  Reader reader(sink);
  // Text with a closing tag is read as HTML as it stands.
  if (HasClosingTag(text)) {
    reader.Run(text);
    return;
  }
  size_t length = strlen(text);
  char* html = static_cast<char*>(MemAlloc(length * 6 + 256));
  if (html == nullptr) return;
  memcpy(html, text, length + 1);
  // Plain text gets the shared conversion. Its style prefix is swallowed by the skip, double line
  // ends become "<br>" breaks, and single ones become blanks.
  TextToHtml(html);
  reader.Run(html);
  // Pointers handed to the sink point into run_, which is reused after each flush, or into this
  // copy, which is freed here. The sink must not keep them after its call.
  MemFree(html);
}
