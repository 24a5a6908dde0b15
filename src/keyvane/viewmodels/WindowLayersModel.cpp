#include "keyvane/viewmodels/WindowLayersModel.h"

namespace keyvane::app {

WindowLayersModel::WindowLayersModel(OnboardingPort& onboardingPort, flowkeep::MainExecutor& executor,
                                     MainWindowModel& window, UrlOpener& opener, BuildInfo build,
                                     AboutConfiguration configuration, QObject* parent)
    : QObject(parent), executor_(executor), window_(window), opener_(opener), build_(std::move(build)),
      configuration_(std::move(configuration)), onboardingPort_(onboardingPort) {
    makeOnboarding();
    makeAbout();
    // The window's own requests (the login sheet's help page) go to the same opener as the
    // About sheet's links: the program has one way of handing addresses to the system. The
    // login sheet's alert has closed by then, so nothing is left to say a failure in.
    connect(&window_, &MainWindowModel::openUrlRequested, this,
            [this](const QUrl& url) { (void)opener_.open(url); });
    // Connected before the window's views, so a new layer's model is there when they look.
    const auto follow = [this] {
        if (window_.onboardingShown() && !onboardingShown_) {
            makeOnboarding();
        }
        onboardingShown_ = window_.onboardingShown();
        if (window_.aboutShown() && !aboutShown_) {
            makeAbout();
        }
        aboutShown_ = window_.aboutShown();
    };
    follow();
    connect(&window_, &MainWindowModel::changed, this, follow);
}

WindowLayersModel::~WindowLayersModel() = default;

void WindowLayersModel::makeOnboarding() {
    retiredOnboarding_ = std::move(onboarding_);
    onboarding_ = std::make_unique<OnboardingViewModel>(onboardingPort_, executor_);
    emit changed();
}

void WindowLayersModel::makeAbout() {
    retiredAbout_ = std::move(about_);
    about_ = std::make_unique<AboutViewModel>(build_, configuration_, opener_);
    connect(about_.get(), &AboutViewModel::closeRequested, &window_, &MainWindowModel::closeAbout);
    emit changed();
}

} // namespace keyvane::app
