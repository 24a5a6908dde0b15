#pragma once

#include "keyvane/state/AppAction.h"
#include "keyvane/state/AppReducer.h"
#include "keyvane/state/AppState.h"
#include "keyvane/state/LoginFollowUp.h"
#include "shared/login/LoginStore.h"

namespace keyvane::app {

// The program's store type: what the view models and the test driver hold, without knowing how
// the entry builds it. It follows a verified login by itself (LoginStore, by loginFollowUp).
using AppStore = LoginStore<AppState, AppAction>;

} // namespace keyvane::app
