// Reads the program's window as a screen reader reads it, from another process, through UI
// Automation (what Narrator and NVDA read, and Qt's Windows platform answers), and prints what it
// read, a line each, for windows/test:
//   uia tree TITLE               the window, then every element in it, in UI Automation's order:
//                                TYPE<tab>NAME<tab>AUTOMATION-ID<tab>CLASS<tab>X,Y,WIDTH,HEIGHT
//                                (X and Y in the window's interior)
//   uia focus TITLE N SECONDS    "ready" once it listens, then TYPE<tab>NAME of each element that
//                                gets the focus, as UI Automation tells it, until N have; fails,
//                                saying so, where the next does not come within SECONDS
// Status 2 for a wrong use; 1 where the window is not there, UI Automation fails or an event does
// not come.
#include <initguid.h> // UI Automation's class and interface ids, defined here

#include <windows.h>

#include <uiautomation.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

IUIAutomation *automation = nullptr;
HANDLE focused = nullptr; // a semaphore, released for each focus event

int fail(const char *what, HRESULT result = S_OK)
{
    std::fprintf(stderr, "uia: %s (0x%08lx)\n", what, static_cast<unsigned long>(result));
    return 1;
}

std::string utf8(BSTR text)
{
    std::string bytes;
    if (text) {
        const int length = int(SysStringLen(text));
        bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr));
        WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), int(bytes.size()), nullptr,
                            nullptr);
        SysFreeString(text);
    }
    return bytes;
}

std::string type(IUIAutomationElement *element)
{
    CONTROLTYPEID id = 0;
    element->get_CurrentControlType(&id);
    switch (id) {
    case UIA_ButtonControlTypeId:
        return "Button";
    case UIA_EditControlTypeId:
        return "Edit";
    case UIA_TextControlTypeId:
        return "Text";
    case UIA_WindowControlTypeId:
        return "Window";
    case UIA_PaneControlTypeId:
        return "Pane";
    default:
        return std::to_string(id);
    }
}

std::string name(IUIAutomationElement *element)
{
    BSTR text = nullptr;
    element->get_CurrentName(&text);
    return utf8(text);
}

void print(IUIAutomationElement *element, POINT origin)
{
    BSTR id = nullptr, kind = nullptr;
    element->get_CurrentAutomationId(&id);
    element->get_CurrentClassName(&kind);
    RECT r {};
    element->get_CurrentBoundingRectangle(&r);
    std::printf("%s\t%s\t%s\t%s\t%ld,%ld,%ld,%ld\n", type(element).c_str(), name(element).c_str(),
                utf8(id).c_str(), utf8(kind).c_str(), r.left - origin.x, r.top - origin.y,
                r.right - r.left, r.bottom - r.top);
}

// Called on UI Automation's own threads.
class FocusHandler : public IUIAutomationFocusChangedEventHandler
{
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&references); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IUIAutomationFocusChangedEventHandler)) {
            *object = static_cast<IUIAutomationFocusChangedEventHandler *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE HandleFocusChangedEvent(IUIAutomationElement *sender) override
    {
        std::printf("%s\t%s\n", type(sender).c_str(), name(sender).c_str());
        std::fflush(stdout);
        ReleaseSemaphore(focused, 1, nullptr);
        return S_OK;
    }

private:
    LONG references = 1; // static: never freed
};

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc >= 3 ? argv[1] : "";
    if (!((command == "tree" && argc == 3) || (command == "focus" && argc == 5))) {
        std::fputs("usage: uia tree TITLE | uia focus TITLE N SECONDS\n", stderr);
        return 2;
    }
    const HWND window = FindWindowA(nullptr, argv[2]);
    if (!window)
        return fail("no window of that title");
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(result))
        return fail("CoInitializeEx failed", result);
    result = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IUIAutomation, reinterpret_cast<void **>(&automation));
    if (FAILED(result))
        return fail("CoCreateInstance(CUIAutomation) failed", result);
    IUIAutomationElement *root = nullptr;
    result = automation->ElementFromHandle(window, &root);
    if (FAILED(result) || !root)
        return fail("ElementFromHandle failed", result);

    if (command == "tree") {
        POINT origin {0, 0};
        ClientToScreen(window, &origin);
        print(root, origin);
        IUIAutomationCondition *all = nullptr;
        IUIAutomationElementArray *found = nullptr;
        automation->CreateTrueCondition(&all);
        result = root->FindAll(TreeScope_Descendants, all, &found);
        if (FAILED(result) || !found)
            return fail("FindAll failed", result);
        int count = 0;
        found->get_Length(&count);
        for (int i = 0; i < count; ++i) {
            IUIAutomationElement *element = nullptr;
            if (SUCCEEDED(found->GetElement(i, &element)) && element) {
                print(element, origin);
                element->Release();
            }
        }
        std::fflush(stdout);
        return 0;
    }

    const long wanted = std::strtol(argv[3], nullptr, 10);
    const DWORD timeout = DWORD(1000 * std::strtol(argv[4], nullptr, 10));
    focused = CreateSemaphoreA(nullptr, 0, LONG_MAX, nullptr);
    static FocusHandler handler;
    result = automation->AddFocusChangedEventHandler(nullptr, &handler);
    if (FAILED(result))
        return fail("AddFocusChangedEventHandler failed", result);
    std::printf("ready\n");
    std::fflush(stdout);
    for (long i = 0; i < wanted; ++i) {
        if (WaitForSingleObject(focused, timeout) != WAIT_OBJECT_0)
            return fail("no focus event came in time");
    }
    // Ends here, with UI Automation's threads still running: nothing is left to do.
    std::fflush(stdout);
    std::_Exit(0);
}
