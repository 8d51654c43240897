/*
 * Shows a news page in the system's browser control, hosted in a child window by ATL.
 * OpenBrowserNews creates the window and the control and passes both to a BrowserNews, which
 * listens to the control's events through Invoke. Load hides the window and starts the navigation;
 * the window appears only when the page itself has completed without an error. From then on
 * navigations are cancelled and their addresses opened outside, so the panel stays on the loaded
 * page until the next Load.
 */
#include "ui/windows/news_view.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>

#include <stdexcept>
#include <string>

#include "platform/message_box.h"
#include "platform/url_opener.h"
#include "platform/windows/system_text.h"

namespace orvalis::ui {
namespace {

using AtlAxWinInitCall = BOOL(WINAPI*)();
using AtlAxGetControlCall = HRESULT(WINAPI*)(HWND, IUnknown**);

// The procedure `name` of `module` as the call type `Call`, or nullptr.
template <typename Call>
Call Procedure(HMODULE module, const char* name) {
  // A library that failed to load ends up here, so the caller need only test the procedures.
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A null BSTR is a valid way to say "no text".
std::string Narrow(BSTR text) { return platform::windows::Narrow(text != nullptr ? text : L""); }

// The text a VARIANT argument holds, by reference or not.
std::string TextOf(const VARIANT& argument) {
  const VARIANT& value =
      (argument.vt & VT_BYREF) != 0 && argument.pvarVal != nullptr ? *argument.pvarVal : argument;
  return value.vt == VT_BSTR ? Narrow(value.bstrVal) : "";
}

class BrowserNews final : public NewsView, public IDispatch {
 public:
  BrowserNews(HWND host, IWebBrowser2* browser) : host_(host), browser_(browser) {
    browser_->put_Silent(VARIANT_TRUE);  // no script error boxes
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(browser_->QueryInterface(IID_IConnectionPointContainer,
                                           reinterpret_cast<void**>(&container)))) {
      // Without this connection no event arrives, and the window then stays hidden.
      if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &events_))) {
        events_->Advise(static_cast<IDispatch*>(this), &cookie_);
      }
      container->Release();
    }
  }
  ~BrowserNews() override {
    // Disconnected first, so that stopping the browser cannot call back into an object being
    // destroyed.
    if (events_ != nullptr) {
      events_->Unadvise(cookie_);
      events_->Release();
    }
    browser_->Stop();
    browser_->Release();
    DestroyWindow(host_);
  }
  BrowserNews(const BrowserNews&) = delete;
  BrowserNews& operator=(const BrowserNews&) = delete;

  void Load(const std::string& url) override {
    if (!platform::IsWebAddress(url)) return;
    // Cleared before navigating: while `ready_` is true, Invoke would cancel this very navigation
    // and open it outside.
    ready_ = false;
    failed_ = false;
    ShowWindow(host_, SW_HIDE);
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(platform::windows::Wide(url).c_str());
    VARIANT flags;
    VariantInit(&flags);
    flags.vt = VT_I4;
    flags.lVal = navNoHistory | navNoReadFromCache | navNoWriteToCache;
    browser_->Navigate2(&address, &flags, nullptr, nullptr, nullptr);
    // Frees the address string; `flags` holds a plain integer and needs no clearing.
    VariantClear(&address);
  }

  // IUnknown: the object lives as long as the panel; the browser's references do not count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    // The browser's event interface is a dispinterface, called through IDispatch, so one pointer
    // answers all three.
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) ||
        IsEqualIID(id, DIID_DWebBrowserEvents2)) {
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // IDispatch: only Invoke is asked for by an event source.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* parameters,
                                   VARIANT*, EXCEPINFO*, UINT*) override {
    // The arguments come last first.
    VARIANTARG* arguments = parameters->rgvarg;
    const UINT count = parameters->cArgs;
    switch (event) {
      case DISPID_BEFORENAVIGATE2:  // (frame, URL, flags, target, post data, headers, cancel)
        // Arguments are reversed, so the URL, second of seven, is at index 5 and cancel, the last,
        // at 0. The count is tested before indexing. Until the page is ready, its redirects and
        // inner frames pass.
        if (ready_ && count == 7) {
          *arguments[0].pboolVal = VARIANT_TRUE;
          platform::OpenUrl(TextOf(arguments[5]));
        }
        break;
      case DISPID_NEWWINDOW3:  // (new browser, cancel, flags, context, URL)
        // Cancel is the second of five, hence index 3. The window is refused even while loading,
        // but the message waits for a ready page.
        if (count == 5) {
          *arguments[3].pboolVal = VARIANT_TRUE;
          if (ready_) RefuseNewWindow();
        }
        break;
      case DISPID_NAVIGATEERROR:
        // Stays set until the next Load, so a completion event that follows the error does not
        // show the window.
        failed_ = true;
        ShowWindow(host_, SW_HIDE);
        break;
      case DISPID_DOCUMENTCOMPLETE:  // (frame, URL): the page's own frame is the browser
        // The event comes for inner frames too, and those must not reveal a half-loaded page.
        if (count == 2 && !failed_ && IsTheBrowser(arguments[1].pdispVal)) {
          ready_ = true;
          ShowWindow(host_, SW_SHOWNOACTIVATE);
        }
        break;
      default:
        break;
    }
    return S_OK;
  }

 private:
  // COM promises equal pointers for the same object only for IUnknown, so both sides are asked for
  // that before comparing. The null test keeps two failed queries from counting as a match.
  bool IsTheBrowser(IDispatch* frame) const {
    if (frame == nullptr) return false;
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    frame->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    browser_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    const bool same = a != nullptr && a == b;
    if (a != nullptr) a->Release();
    if (b != nullptr) b->Release();
    return same;
  }

  void RefuseNewWindow() const {
    BSTR address = nullptr;
    // This is the address of the page being shown, not of the window refused.
    browser_->get_LocationURL(&address);
    const std::string text = Narrow(address);
    SysFreeString(address);
    platform::ShowMessageBox(std::u16string(text.begin(), text.end()), u"NewWindow2",
                             platform::MessageIcon::Information);
  }

  HWND host_;
  // A counted reference, released by the destructor.
  IWebBrowser2* browser_;
  IConnectionPoint* events_ = nullptr;
  DWORD cookie_ = 0;
  bool ready_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<NewsView> OpenBrowserNews(HWND parent, int x, int y, int width, int height) {
  HMODULE atl = LoadLibraryW(L"atl.dll");
  const auto init = Procedure<AtlAxWinInitCall>(atl, "AtlAxWinInit");
  const auto control = Procedure<AtlAxGetControlCall>(atl, "AtlAxGetControl");
  // The init call registers the AtlAxWin window class, so it must succeed before the window is
  // created. The library is not unloaded, since that class's code lives in it.
  if (init == nullptr || control == nullptr || !init()) {
    throw std::runtime_error("this system has no control host for a web view (atl.dll)");
  }
  OleInitialize(nullptr);
  // The window's text names the control that ATL creates inside it. WS_VISIBLE is left out, so it
  // starts hidden.
  HWND host = CreateWindowExW(0, L"AtlAxWin", L"Shell.Explorer.2", WS_CHILD | WS_CLIPSIBLINGS, x, y,
                              width, height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  IUnknown* unknown = nullptr;
  IWebBrowser2* browser = nullptr;
  if (host != nullptr && SUCCEEDED(control(host, &unknown)) && unknown != nullptr) {
    unknown->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
    // The query took its own reference, so `browser` stays valid.
    unknown->Release();
  }
  // Covers a missing window, a missing control and a missing interface alike. No BrowserNews owns
  // the window yet, so it is destroyed here.
  if (browser == nullptr) {
    if (host != nullptr) DestroyWindow(host);
    throw std::runtime_error("this system has no web view (the browser control cannot be made)");
  }
  return std::make_unique<BrowserNews>(host, browser);
}

}  // namespace orvalis::ui
