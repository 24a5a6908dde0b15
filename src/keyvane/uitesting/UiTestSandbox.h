#pragma once

#include <atomic>
#include <filesystem>

namespace keyvane::app {

// Where a run under the user-interface test mode keeps everything it writes. The scenarios
// erase the PIN cache, set master passwords and overwrite the onboarding status and the
// records: none of that may reach the user's own group folder, preferences or token. Made
// before anything reads the environment, it creates a private folder for the run and points
// the program at it:
//   KEYVANE_GROUP_DIR            <root>/group (records, preferences, cached PINs)
//   XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME
//                                <root>/config, data, cache (the program's own preferences
//                                and whatever Qt or a library keeps per user)
//   KEYVANE_TPM_TCTI             none (the device key is a file in the run's group folder)
//   KEYVANE_PKCS11_MODULE        the virtual token built with the program, configured in
//   KEYVANE_VIRTUAL_TOKEN_CONFIG <root>/token with no slot at all, over a SoftHSM2 whose
//   SOFTHSM2_CONF                tokens folder is <root>/token/tokens (empty)
//   DBUS_SYSTEM_BUS_ADDRESS      a socket that does not exist (no fingerprint reader)
//   XDG_RUNTIME_DIR              <root>/runtime, only where none is set (Qt would make
//                                $TMPDIR/runtime-$USER and leave it); one that the session
//                                set stays, since its display and bus sockets live there
// The folder is made in the real path of TMPDIR (/tmp when unset or empty): absolute whatever
// the working directory, and through no link that someone could swap while the run lasts.
// The scenarios bring their tokens as actions, so no token ever appears on its own; with no
// module at the given path the monitoring reports it cannot load one, as for any user.
// Destroying the sandbox (or remove()) deletes the folder, through a handle opened when it
// was made: what its path leads to by then does not matter.
class UiTestSandbox {
public:
    explicit UiTestSandbox(const std::filesystem::path& virtualTokenModule);
    ~UiTestSandbox();
    UiTestSandbox(const UiTestSandbox&) = delete;
    UiTestSandbox& operator=(const UiTestSandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // Deletes the run's folder now; later calls do nothing.
    void remove() noexcept;
    // Ends the process with `status` once the run's folder is gone, for the program's way out.
    // Pool threads may still be writing into the folder then (a keychain write that the last
    // step of a scenario started), and a writer that finds its group folder missing makes it
    // again: removed from here, the folder could lose that race and stay. Only the end of the
    // process stops those threads, so the process becomes a shell that removes the folder and
    // leaves with the same status. It stays the same process: whoever waits for the program
    // sees it end after its folder went. The shell starts in the folder's parent as the
    // handle finds it and removes the folder by its name there. Without a shell to become it
    // removes the folder itself.
    [[noreturn]] void removeAndExit(int status) noexcept;
    // Deletes the run's folder also when the program aborts: on a fatal Qt message (Qt ends a
    // program that finds no display that way, in the application object's constructor, and one
    // whose display went away) and through std::terminate. Abort runs no destructor. The
    // previous message handler and terminate handler still run, after the folder is gone. For
    // this sandbox until it is destroyed; the last one asked for wins.
    void removeWhenAborting();

private:
    // The parent folder as the handle finds it now (-1 when it cannot be opened), if the
    // folder still has its name there.
    int openParent() const noexcept;

    std::filesystem::path root_;
    // The run's folder, opened when it was made (closed with the sandbox).
    int folder_ = -1;
    std::atomic<bool> removed_ = false;
};

} // namespace keyvane::app
