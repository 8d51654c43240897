#include "shell/launcher.h"

#include <cstdio>
#include <functional>
#include <map>

#include "filelist/file_record.h"
#include "platform/application_end.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "platform/url_opener.h"
#include "shell/commands.h"
#include "shell/job_ending.h"
#include "shell/links.h"
#include "shell/localisation.h"
#include "shell/main_form_layout.h"
#include "shell/startup_preparation.h"
#include "update/text_ids.h"

namespace orvalis::shell {
namespace {

constexpr int kImagePackId = 1;

// Runs `step`; an error it raises is shown by the error display. False after an error.
bool ShowingErrors(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const platform::ApplicationEnd&) {
    // ApplicationEnd is a request to exit, not an error to show, so it is passed on here before
    // the broader handlers below can turn it into a box.
    throw;
  } catch (const std::exception& error) {
    platform::ShowErrorBox(platform::Utf8ToUtf16(error.what()));
  } catch (...) {
    platform::ShowErrorBox(u"");
  }
  return false;
}

}  // namespace

Launcher::Launcher(std::string folder, const platform::ResourceArchive& resources)
    : folder_(std::move(folder)),
      resources_(resources),
      pack_(std::nullopt, resources),
      links_(LauncherLinks(resources)),
      startup_(std::make_unique<StartupPreparation>(platform::BuiltInStringTable(), pack_,
                                                    kImagePackId, resources)) {}

Launcher::~Launcher() {
  // The news panel was opened from the windows, and the job holds a pointer to their sink, so both
  // must be gone before windows_ is.
  news_.reset();
  job_.reset();
  windows_.reset();
}

void Launcher::Start() {
  // The callback is registered before CreateWindows has run, so it has to allow for windows_ being
  // empty.
  instance_ = std::make_unique<platform::SingleInstance>(folder_, [this] {
    if (windows_) windows_->Windows().BringToFront();
  });
  // Leaving here, before the next step, means a second launcher neither loads the stored values
  // nor makes a shortcut.
  if (instance_->AnotherCalled()) throw platform::ApplicationEnd{0};
  ShowingErrors([this] { CreateStartupValues(); });
  // An error raised after windows_ was made does not end the launcher: the player has seen the
  // box, and Start returns normally with whatever was built by then.
  if (!ShowingErrors([this] { CreateWindows(); }) && windows_ == nullptr) {
    // Nothing on screen that the player could close.
    throw platform::ApplicationEnd{1};
  }
}

void Launcher::CreateStartupValues() {
  LoadStartupValues(resources_, folder_);
  if (!AppSettings.skipShortcut) {
    CreateDesktopIcon(platform::Utf8ToUtf16(platform::ExecutablePath()), AppSettings.shortcutName,
                      platform::Utf8ToUtf16(folder_), u"Play Orvalis");
  }
}

void Launcher::CreateWindows() {
  choices_ = LoadChoices(folder_, choices_);
  languageBase_ = choices_.languageBase;
  // The preparation ends with the windows, made or not.
  const std::unique_ptr<StartupPreparation> startup = std::move(startup_);
  windows_ = std::make_unique<MainWindows>(*startup, pack_, resources_, texts_, languageBase_);
  windows_->Windows().OnCloseRequest([this] { CloseMainWindow(); });
  ConnectCommands();
  windows_->Windows().ShowCentred();
  taskbarEntry_ = windows_->Windows().TaskbarButton();
  taskbar_ = taskbarEntry_.get();
  if (taskbar_ != nullptr) taskbar_->SetState(update::TaskbarProgress::State::None);
  // The news page, hidden until it has loaded, in Panel1's rectangle. Without a web address
  // there is nothing to show, and no web engine is started.
  const std::string news = platform::Utf16ToUtf8(AppSettings.newsUrl);
  const bool showNews = platform::IsWebAddress(news);
  if (!showNews && !news.empty()) {
    std::fprintf(stderr,
                 "orvalis-launcher: the news address %s is not http or https; "
                 "the news page is not shown\n",
                 news.c_str());
  }
  // The job and the web engine begin once the windows are drawn: the job's first request loads
  // the network library, and the engine takes a quarter of a second to start; either would
  // hold the first frame back.
  windows_->Windows().OnceDrawn([this, showNews] {
    ShowingErrors([this] { StartUpdateJob(AppSettings.startJobFlag, false); });
    if (showNews) ShowNews();
  });
}

void Launcher::ShowNews() {
  // The layout must keep an entry named Panel1, as its rectangle is read here directly.
  const ControlLayout& panel = *FindControl("Panel1");
  try {
    news_ = windows_->Windows().OpenNews(panel.left, panel.top, panel.width, panel.height);
  } catch (const std::runtime_error& error) {
    // A system without the web engine still updates and starts the game; the news is not
    // worth a box.
    std::fprintf(stderr, "orvalis-launcher: %s; the news page is not shown\n", error.what());
    // news_ is still empty at this point, so the Load below must not be reached.
    return;
  }
  news_->Load(platform::Utf16ToUtf8(AppSettings.newsUrl));
}

void Launcher::ConnectCommands() {
  MainFormControls& controls = windows_->Controls();
  const auto link = [this](ui::TGraphicControl* sender) {
    const auto found = links_.find(sender->Name);
    // One handler serves the link buttons by looking up the sender's name. A button with no entry,
    // or with an empty address, ignores the click.
    if (found == links_.end() || found->second.empty()) return;
    if (!platform::OpenUrl(found->second)) {
      platform::ShowMessageBox(platform::Utf8ToUtf16(found->second) + u"\n\n" +
                                   texts_.At(update::Index(update::TextId::kNoBrowser)),
                               texts_.At(update::Index(update::TextId::kCannotOpenLink)),
                               platform::MessageIcon::Error);
    }
  };
  const std::map<std::string, std::function<void(ui::TGraphicControl*)>> handlers = {
      {"StartBtnClick",
       [this](ui::TGraphicControl*) {
         // A game that cannot start (an installation that never completed) is said so, and
         // the launcher stays for Full check.
         if (const int error = StartGame(folder_, choices_.gamePath); error != 0) {
           platform::ShowMessageBox(
               platform::Utf8ToUtf16(folder_ + filelist::LocalPath(choices_.gamePath)) + u"\n" +
                   platform::Utf8ToUtf16(platform::ErrorDescription(error)),
               texts_.At(update::Index(update::TextId::kCannotStartGame)),
               platform::MessageIcon::Error);
           return;
         }
         CloseMainWindow();
       }},
      {"FullCheckBtnClick",
       [this, &controls](ui::TGraphicControl*) {
         // Both buttons are turned off before the job begins, so neither is offered while the
         // files are being checked.
         controls.Button("StartBtn").SetEnabled(false);
         controls.Button("FullCheckBtn").SetEnabled(false);
         StartUpdateJob(false, true);
       }},
      {"CloseBtnClick", [this](ui::TGraphicControl*) { CloseMainWindow(); }},
      {"MinBtnClick", [this](ui::TGraphicControl*) { windows_->Windows().Minimise(); }},
      {"SettingsBtnClick",
       [this](ui::TGraphicControl*) { platform::OpenFile(folder_ + "config.exe"); }},
      {"WebsiteBtnClick", link},
      {"AccountBtnClick", link},
      {"ShopBtnClick", link},
      {"DiscordBtnClick", link},
      {"FacebookBtnClick", link},
      {"InstagramBtnClick", link},
      {"ForumBtnClick", link},
      {"FbBtnClick", link},
      {"SwitchBtn_ENClick", [this](ui::TGraphicControl* sender) { SwitchLanguage(sender->Tag); }},
      {"SwitchBtn_RUClick", [this](ui::TGraphicControl* sender) { SwitchLanguage(sender->Tag); }},
  };
  for (const ControlLayout& layout : kMainFormControls) {
    if (*layout.onClick == '\0') continue;
    // at() throws for a name that is not in the map, so every onClick used in kMainFormControls
    // needs an entry above. The handler is copied into the button, which lets the map end with
    // this method.
    controls.Button(layout.name).OnClick = handlers.at(layout.onClick);
  }
}

void Launcher::SwitchLanguage(int tag) {
  ShowingErrors([&] {
    // WindowLanguage consists mostly of references, so what is changed through this local object
    // is changed in the window itself.
    WindowLanguage language = windows_->Language();
    shell::SwitchLanguage(language, tag, folder_, choices_);
  });
}

void Launcher::StartUpdateJob(bool startJobFlag, bool fullCheck) {
  update::DownloadSettings settings;
  settings.address = AppSettings.updateUrl;
  settings.folder = update::kClientFolder;
  settings.startJobFlag = startJobFlag;
  settings.fullCheck = fullCheck;
  // The job gets plain pointers to the sink, to texts_ and to the taskbar entry. They stay valid
  // because the destructor resets job_ before the windows and before the members are destroyed.
  settings.sink = &windows_->Sink();
  settings.texts = &texts_;
  settings.trustedKeys = AppSettings.trustedKeys;
  settings.mirrors = AppSettings.mirrors;
  auto job = std::make_unique<update::TDownloaderThread>(AppSettings.updateStamp, taskbar_,
                                                         std::move(settings));
  // The end handler is set before Start, so even a job that ends at once is reported.
  job->OnEnd([this](const update::JobOutcome& outcome) { JobEnded(outcome); });
  // Destroying the previous job waits for its thread, so two jobs never run side by side on the
  // same sink and texts. The new job is constructed first: if that throws, the previous one stays
  // in place.
  job_.reset();
  job_ = std::move(job);
  job_->Start();
}

void Launcher::JobEnded(const update::JobOutcome& outcome) {
  if (outcome.kind == update::JobOutcome::Kind::HandedOver) {
    // The new launcher's script waits for this one to end.
    CloseMainWindow();
  } else if (const std::optional<int> exitCode = LauncherExitCode(outcome)) {
    // Makes Run return the code: a busy folder gives 4, a bad address 1 and a failed download 0.
    // An outcome without a code leaves the window open.
    EndApplication(*exitCode);
  }
}

std::optional<int> Launcher::Run() {
  // A close requested before the loop runs is remembered in closing_; without this test Run would
  // start serving windows that are already meant to close.
  if (!closing_) loop_.Run();
  return exitCode_;
}

void Launcher::CloseMainWindow() {
  closing_ = true;
  loop_.Quit();
}

void Launcher::EndApplication(int exitCode) {
  // The first code wins: after 4, a later call with 1 still ends with 4. The test is for presence,
  // not value, so a code of 0 is kept as well.
  if (!exitCode_) exitCode_ = exitCode;
  CloseMainWindow();
}

}  // namespace orvalis::shell
