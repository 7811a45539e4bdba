// Plain text and HTML for the text views: plain text to simple HTML, HTML to the plain
// text that a dialog's own control shows when no browser view is available.
#pragma once
#include "core/base.h"

// True if the text holds "</" with a ">" at offsets 2 to 19 from the "<".
bool HasClosingTag(const char* text);
// Converts plain text to HTML in place; buffer must hold 6 * length + 256 bytes.
void TextToHtml(char* buffer);
// Newly allocated (MemAlloc) plain text of an HTML or plain text; null when memory is short.
char* HtmlToPlainText(const char* text);
// The text a dialog's own control shows for a script text: converted to HTML when it has
// no closing tag, then to plain text. Newly allocated; null when memory is short.
char* FallbackPlainText(const char* text);
// The browser's document for a text, in the ANSI code page: "<html>", with utf8 a head that
// declares UTF-8, then the text (its own leading "<html>" taken away, or "</html>" added),
// all converted by TextToHtml when the text has no closing tag. doc must hold 6 times the
// text's length plus 512 bytes.
void ComposeHtmlDocument(const char* text, bool utf8, char* doc);
