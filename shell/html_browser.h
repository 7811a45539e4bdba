// The parts of the formatted-text view: the browser control in the view window, and the
// rich-edit control that shows the text where the browser is missing.
#pragma once
#include "shell/sfx_state.h"

// Creates the browser in the view's window and loads view.text (sets view.loaded).
void CreateBrowser(HtmlView& view);
void ResizeBrowser(HtmlView& view, int width, int height);
void ReleaseBrowser(HtmlView& view);

// Shows view.text formatted in a rich-edit control filling the view's window. False when
// there is no rich-edit control.
bool CreateRichView(HtmlView& view);
// A notification of the rich view: a click on a link opens its target with the shell.
void RichViewNotify(HtmlView& view, const NMHDR* header);
void ReleaseRichView(HtmlView& view);
