// HtmlSite: what the browser control asks of its container, answered as plainly as it can
// be: the host window and its rectangle, and "not implemented" for everything else.
#include "shell/html_site.h"

// The count starts at one in the header, so the creator holds the first reference and gives it up
// with one Release; rect stays empty until the creator copies the host's client area into it.
HtmlSite::HtmlSite(HWND host) : host_(host) { SetRectEmpty(&rect); }

// Clearing out first means a failed query hands back null; IUnknown is answered with the
// IOleClientSite pointer, so every IUnknown query on the site yields the same address, as COM
// identity needs.
STDMETHODIMP HtmlSite::QueryInterface(REFIID riid, void** out) {
  *out = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
    *out = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(riid, IID_IOleInPlaceSite))
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(riid, IID_IOleInPlaceFrame))
    *out = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(riid, IID_IDispatch))
    *out = static_cast<IDispatch*>(this);
  else
    return E_NOINTERFACE;
  // Each interface handed out counts as a reference that the caller must release.
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) HtmlSite::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) HtmlSite::Release() {
  // The count is kept in a local so it can still be returned after delete; at zero the site first
  // releases the control it holds, which is why ReleaseBrowser only releases the site.
  ULONG left = --references_;
  if (left == 0) {
    if (control != nullptr) control->Release();
    delete this;
  }
  return left;
}

STDMETHODIMP HtmlSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::GetContainer(IOleContainer** container) {
  *container = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP HtmlSite::ShowObject() { return S_OK; }
STDMETHODIMP HtmlSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP HtmlSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// The host is handed out even when its window is gone; only the result, S_FALSE, tells the caller
// so.
STDMETHODIMP HtmlSite::GetWindow(HWND* window) {
  *window = host_;
  return IsWindow(host_) ? S_OK : S_FALSE;
}
STDMETHODIMP HtmlSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP HtmlSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP HtmlSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP HtmlSite::OnUIActivate() { return S_OK; }
// The site serves as its own frame, so it is AddRef'd for the caller to release; there is no
// separate document window, and position and clip are both the host's whole client area, read
// afresh on each call.
STDMETHODIMP HtmlSite::GetWindowContext(IOleInPlaceFrame** frame,
                                        IOleInPlaceUIWindow** document, LPRECT position,
                                        LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  *frame = static_cast<IOleInPlaceFrame*>(this);
  AddRef();
  *document = nullptr;
  RECT client;
  GetClientRect(host_, &client);
  *position = *clip = client;
  info->cb = 20;  // the record's size as the interface first defined it
  info->fMDIApp = FALSE;
  info->hwndFrame = host_;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}
STDMETHODIMP HtmlSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP HtmlSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::OnPosRectChange(LPCRECT) { return S_OK; }

STDMETHODIMP HtmlSite::GetBorder(LPRECT) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP HtmlSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

STDMETHODIMP HtmlSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
// Every name is unknown and every member missing, so whatever the control asks of its container
// through automation gets no answer.
STDMETHODIMP HtmlSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) {
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
STDMETHODIMP HtmlSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                              UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
