// The rich-edit view of a formatted text, for systems without the browser control: the
// runs of RenderRichText with their styles, bulleted list items, and links that open with
// the shell when clicked.
#include "shell/html_browser.h"

#include <richedit.h>
#include <shellapi.h>
#include <string.h>

#include "core/text_copy.h"
#include "script/rich_text.h"

namespace {
constexpr LONG kIndentTwips = 360;
constexpr LONG kBulletOffsetTwips = 240;

// Link records in view.links: start and end position (int32 each), then the target and a
// terminating zero.
void AddLink(HtmlView& view, LONG from, LONG to, const char* href, size_t length) {
  size_t need = view.linksSize + 8 + length + 1;
  if (need > view.linksCapacity) {
    size_t capacity = GrownCapacity(view.linksCapacity, need);
    char* grown = static_cast<char*>(MemResize(view.links, capacity));
    if (grown == nullptr) return;  // the link stays text
    view.links = grown;
    view.linksCapacity = capacity;
  }
  char* p = view.links + view.linksSize;
  int32 range[2] = {static_cast<int32>(from), static_cast<int32>(to)};
  memcpy(p, range, 8);
  memcpy(p + 8, href, length);
  p[8 + length] = 0;
  view.linksSize = need;
}

const char* LinkAt(const HtmlView& view, LONG position) {
  for (size_t at = 0; at < view.linksSize;) {
    int32 range[2];
    memcpy(range, view.links + at, 8);
    const char* target = view.links + at + 8;
    if (position >= range[0] && position < range[1]) return target;
    at += 8 + strlen(target) + 1;
  }
  return nullptr;
}

class RichEditSink : public RichSink {
 public:
  RichEditSink(HtmlView& view) : view_(view), rich_(view.rich) {
    CHARFORMAT2A format;
    memset(&format, 0, sizeof(format));
    format.cbSize = sizeof(format);
    SendMessageA(rich_, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    baseHeight_ = format.yHeight > 0 ? format.yHeight : 160;
  }

  void Text(const char* text, size_t length, unsigned style, const char* href,
            size_t hrefLength) override {
    char run[600];
    CopyText(run, text, length + 1 < sizeof(run) ? length + 1 : sizeof(run));
    StartParagraph();
    CHARFORMAT2A format;
    memset(&format, 0, sizeof(format));
    format.cbSize = sizeof(format);
    format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_SIZE | CFM_LINK;
    if (style & kRichBold) format.dwEffects |= CFE_BOLD;
    if (style & kRichItalic) format.dwEffects |= CFE_ITALIC;
    if (style & kRichUnderline) format.dwEffects |= CFE_UNDERLINE;
    if (style & kRichLink) format.dwEffects |= CFE_LINK;
    format.yHeight = style & kRichHeading ? baseHeight_ * 3 / 2 : baseHeight_;
    LONG from = End();
    SendMessageA(rich_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SendMessageA(rich_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(run));
    if (style & kRichLink) AddLink(view_, from, End(), href, hrefLength);
    written_ = true;
  }

  void Break(RichBreak kind, int depth) override {
    if (kind == RichBreak::Line)
      newLines_++;
    else if (newLines_ < (kind == RichBreak::Paragraph ? 2 : 1))
      newLines_ = kind == RichBreak::Paragraph ? 2 : 1;
    depth_ = depth;
    bullet_ = kind == RichBreak::ListItem;
  }

 private:
  // The position at the end of the text, with the selection placed there.
  LONG End() {
    SendMessageA(rich_, EM_SETSEL, 100000000, 100000000);
    CHARRANGE range;
    SendMessageA(rich_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range.cpMin;
  }

  // The line ends owed before the next text. The first one ends the paragraph before;
  // the new paragraph gets its indent and bullet, and the empty lines after it its indent.
  void StartParagraph() {
    if (newLines_ == 0) return;
    End();
    if (written_) SendMessageA(rich_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
    PARAFORMAT2 para;
    memset(&para, 0, sizeof(para));
    para.cbSize = sizeof(para);
    para.dwMask = PFM_NUMBERING | PFM_STARTINDENT | PFM_OFFSET;
    para.wNumbering = bullet_ ? PFN_BULLET : 0;
    para.dxStartIndent = depth_ * kIndentTwips;
    para.dxOffset = bullet_ ? kBulletOffsetTwips : 0;
    if (written_ && newLines_ > 1) {
      para.wNumbering = 0;  // the blank lines between carry no bullet
      SendMessageA(rich_, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&para));
      for (int i = 1; i < newLines_; i++)
        SendMessageA(rich_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
      para.wNumbering = bullet_ ? PFN_BULLET : 0;
    }
    SendMessageA(rich_, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&para));
    newLines_ = 0;
    bullet_ = false;
  }

  HtmlView& view_;
  HWND rich_;
  LONG baseHeight_;
  int newLines_ = 0;
  int depth_ = 0;
  bool bullet_ = false;
  bool written_ = false;
};
}  // namespace

bool CreateRichView(HtmlView& view) {
  RECT r;
  GetClientRect(view.window, &r);
  view.rich = CreateWindowExA(
      0, "RichEdit20A", "",
      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
      0, 0, r.right, r.bottom, view.window, reinterpret_cast<HMENU>(1), view.module, nullptr);
  if (view.rich == nullptr) return false;
  HWND dialog = GetParent(view.window);
  SendMessageA(view.rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(view.rich, EM_SETEVENTMASK, 0, ENM_LINK);
  RichEditSink sink(view);
  RenderRichText(view.text, sink);
  SendMessageA(view.rich, EM_SETSEL, 0, 0);
  return true;
}

void RichViewNotify(HtmlView& view, const NMHDR* header) {
  if (header->code != EN_LINK || header->hwndFrom != view.rich) return;
  const ENLINK* link = reinterpret_cast<const ENLINK*>(header);
  if (link->msg != WM_LBUTTONUP) return;
  const char* target = LinkAt(view, link->chrg.cpMin);
  if (target != nullptr) ShellExecuteA(view.window, "open", target, nullptr, nullptr, SW_SHOWNORMAL);
}

void ReleaseRichView(HtmlView& view) {
  view.rich = nullptr;  // destroyed with the view's window
  MemFree(view.links);
  view.links = nullptr;
  view.linksSize = view.linksCapacity = 0;
}
