// The formatted texts of the start and licence dialogs (a small part of HTML) as runs for a
// rich-edit control: text with bold, italic, underline, heading and link styles, line and
// paragraph breaks, and list items. Used where the system's browser control is missing.
#pragma once
#include "core/base.h"

enum : unsigned {
  kRichBold = 1,
  kRichItalic = 2,
  kRichUnderline = 4,
  kRichHeading = 8,
  kRichLink = 16,
};

enum class RichBreak { Line, Paragraph, ListItem };

class RichSink {
 public:
  virtual ~RichSink() {}
  // A run of text (entities decoded, blanks collapsed) in the given styles; href (not
  // terminated, hrefLength bytes) is the link target when kRichLink is set.
  virtual void Text(const char* text, size_t length, unsigned style, const char* href,
                    size_t hrefLength) = 0;
  // A break before the next text; ListItem starts an item of a list nested `depth` deep.
  virtual void Break(RichBreak kind, int depth) = 0;
  // What the reader leaves out: a tag it does not know (text: the tag's name, "/" first
  // for a closing tag), or an "&" that begins no entity it knows (text: from the "&" to a ";" or a blank).
  // The dialogs' sinks ignore it; zop sfx's script check reports it.
  virtual void Dropped(bool tag, const char* text, size_t length) {}
};

// Walks an HTML text and hands its runs to the sink. A text without a closing tag is
// plain text: TextToHtml's conversion is applied first, as the browser view does.
void RenderRichText(const char* text, RichSink& sink);
