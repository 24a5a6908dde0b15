"""The requests that tests hand the extension's host on a group folder it must refuse, and the
environment of a program run with no display of the user's, nothing of Keyvane's or Qt's
inherited."""
import os

CLIENT_DATA_HASH = "rlZYpCCp5eqnQgweAMd1Yla__-kBWNgYURpWdCHT0eE"

# A sign-in and a registration, by what each is for.
REQUESTS = {
    "sign-in": {"request": "credentialList", "serviceIdentifiers": ["example.com"],
                "relyingPartyId": "example.com", "clientDataHash": CLIENT_DATA_HASH, "allowedCredentials": []},
    "registration": {"request": "registration", "relyingPartyId": "example.com", "userName": "alice",
                     "userHandle": "dXNlci0x", "clientDataHash": CLIENT_DATA_HASH},
}


def environment_without_display(group, work, **extra):
    """This process's environment less Keyvane's, Qt's and the desktop's variables and the
    display, on the group folder, with its runtime folder in WORK, plus EXTRA."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("KEYVANE_", "QT_", "XDG_")) and key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(KEYVANE_GROUP_DIR=group, XDG_RUNTIME_DIR=work, LC_ALL="C.UTF-8", KEYVANE_TPM_TCTI="none", **extra)
    return env
