// The system's browser control in a view window: created through the container site,
// given the text as an HTML document from memory (UTF-8 where the system reads it).
#include "shell/html_browser.h"

#include <exdisp.h>
#include <string.h>

#include "core/platform.h"
#include "core/text_copy.h"
#include "shell/html_site.h"
#include "script/html_text.h"

namespace {
constexpr DWORD kDocumentWait = 10000;  // ms
// A browser that is not busy this long after the navigation and has no document will not
// get one (a browser without its HTML engine stays so).
constexpr DWORD kIdleGiveUp = 1000;  // ms

// The Windows 95 family before build 1998 reads no UTF-8 documents.
bool SystemReadsUtf8() {
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) return true;
  return !(info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && LOWORD(info.dwBuildNumber) < 1998);
}

// Fills the global block: UTF-8 after a byte-order mark, or the ANSI document with its
// character-set declaration spoiled when a conversion fails.
void FillBlock(const char* doc, bool utf8, char* block, size_t size) {
  if (utf8) {
    int units = MultiByteToWideChar(CP_ACP, 0, doc, -1, nullptr, 0);
    wchar_t* wide = units > 0 ? static_cast<wchar_t*>(MemAlloc(units * sizeof(wchar_t))) : nullptr;
    bool ok = wide != nullptr && MultiByteToWideChar(CP_ACP, 0, doc, -1, wide, units) > 0 &&
              WideCharToMultiByte(CP_UTF8, 0, wide, -1, block + 3, int(size - 3), nullptr,
                                  nullptr) > 0;
    MemFree(wide);
    if (ok) {
      block[0] = char(0xEF), block[1] = char(0xBB), block[2] = char(0xBF);
      return;
    }
  }
  CopyText(block, doc, size);
  char* charset = strstr(block, "utf-8");
  if (charset != nullptr) *charset = '_';
}

// The browser's document once it is there (at most 10 s), pumping messages meanwhile.
IDispatch* WaitForDocument(IWebBrowser2* browser) {
  IDispatch* document = nullptr;
  DWORD start = GetTickCount();
  while (browser->get_Document(&document) != S_OK || document == nullptr) {
    document = nullptr;
    DWORD waited = GetTickCount() - start;
    VARIANT_BOOL busy = VARIANT_TRUE;
    if (waited >= kDocumentWait ||
        (waited >= kIdleGiveUp && browser->get_Busy(&busy) == S_OK && busy == VARIANT_FALSE))
      return nullptr;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  return document;
}

void LoadDocument(HtmlView& view) {
  BSTR blank = SysAllocString(L"about:blank");
  HRESULT navigated = view.browser->Navigate(blank, nullptr, nullptr, nullptr, nullptr);
  SysFreeString(blank);
  // A browser that cannot even show an empty page (one without its HTML engine) will
  // never have a document: no use waiting for it.
  if (FAILED(navigated)) return;
  size_t size = strlen(view.text) * 6 + 512;
  HGLOBAL block = GlobalAlloc(GPTR, size);
  char* doc = static_cast<char*>(MemAlloc(size));
  if (block == nullptr || doc == nullptr) {
    if (block != nullptr) GlobalFree(block);
    MemFree(doc);
    return;
  }
  bool utf8 = SystemReadsUtf8();
  ComposeHtmlDocument(view.text, utf8, doc);
  FillBlock(doc, utf8, static_cast<char*>(block), size);
  MemFree(doc);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return;
  }
  IDispatch* document = WaitForDocument(view.browser);
  if (document != nullptr) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(document->QueryInterface(IID_IPersistStreamInit,
                                           reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      view.loaded = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
}

template <typename T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  return object != nullptr && SUCCEEDED(object->QueryInterface(iid, &out)) ? static_cast<T*>(out)
                                                                         : nullptr;
}
}  // namespace

void CreateBrowser(HtmlView& view) {
  int nt = NtMajorVersion();
  if (nt >= 1 && nt <= 4) return;
  HtmlSite* site = new HtmlSite(view.window);
  view.site = site;
  GetClientRect(view.window, &site->rect);
  CLSID clsid;
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, reinterpret_cast<void**>(&site->control))))
    return;
  IOleObject* ole = Query<IOleObject>(site->control, IID_IOleObject);
  if (ole == nullptr) return;
  ole->SetClientSite(static_cast<IOleClientSite*>(site));
  if (IPersistStreamInit* persist = Query<IPersistStreamInit>(site->control, IID_IPersistStreamInit)) {
    persist->InitNew();
    persist->Release();
  }
  IOleClientSite* client = static_cast<IOleClientSite*>(site);
  ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, client, 0, view.window, &site->rect);
  ole->DoVerb(OLEIVERB_SHOW, nullptr, client, 0, view.window, &site->rect);
  ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, client, 0, view.window, &site->rect);
  ole->Release();
  view.browser = Query<IWebBrowser2>(site->control, IID_IWebBrowser2);
  if (view.browser == nullptr) return;
  view.browser->put_Offline(VARIANT_TRUE);
  LoadDocument(view);
}

void ResizeBrowser(HtmlView& view, int width, int height) {
  if (view.site == nullptr) return;
  SetRect(&view.site->rect, 0, 0, width, height);
  if (IOleInPlaceObject* place = Query<IOleInPlaceObject>(view.site->control, IID_IOleInPlaceObject)) {
    place->SetObjectRects(&view.site->rect, &view.site->rect);
    place->Release();
  }
}

void ReleaseBrowser(HtmlView& view) {
  if (view.browser != nullptr) view.browser->Release();
  view.browser = nullptr;
  if (view.site == nullptr) return;
  IUnknown* control = view.site->control;
  if (IOleObject* ole = Query<IOleObject>(control, IID_IOleObject)) {
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
    ole->Release();
  }
  if (IOleInPlaceObject* place = Query<IOleInPlaceObject>(control, IID_IOleInPlaceObject)) {
    place->UIDeactivate();
    place->InPlaceDeactivate();
    place->Release();
  }
  // The site releases the control with its last reference.
  view.site->Release();
  view.site = nullptr;
}
