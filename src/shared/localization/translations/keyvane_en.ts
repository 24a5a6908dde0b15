<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name></name>
    <message id="AboutAppView_CallButton_Label">
        <source>AboutAppView_CallButton_Label</source>
        <translation>Call support</translation>
    </message>
    <message id="AboutAppView_Company">
        <source>AboutAppView_Company</source>
        <translation>Keyvane developers</translation>
    </message>
    <message id="AboutAppView_LinkButton_FAQ_Label">
        <source>AboutAppView_LinkButton_FAQ_Label</source>
        <translation>Frequently asked questions</translation>
    </message>
    <message id="AboutAppView_LinkButton_PrivacyPolicy_Label">
        <source>AboutAppView_LinkButton_PrivacyPolicy_Label</source>
        <translation>Privacy policy</translation>
    </message>
    <message id="AboutAppView_LinkButton_UserAgreement_Label">
        <source>AboutAppView_LinkButton_UserAgreement_Label</source>
        <translation>User agreement</translation>
    </message>
    <message id="AboutAppView_NoBrowser_Description">
        <source>AboutAppView_NoBrowser_Description</source>
        <translation>No web browser could be started on this computer. Copy the address to open it elsewhere:</translation>
    </message>
    <message id="AboutAppView_NoBrowser_Title">
        <source>AboutAppView_NoBrowser_Title</source>
        <translation>The page cannot be opened</translation>
    </message>
    <message id="AboutAppView_NoPhoneProgram_Description">
        <source>AboutAppView_NoPhoneProgram_Description</source>
        <translation>No program on this computer makes phone calls. Call the support line from a phone:</translation>
    </message>
    <message id="AboutAppView_NoPhoneProgram_Title">
        <source>AboutAppView_NoPhoneProgram_Title</source>
        <translation>Calls cannot be made from this computer</translation>
    </message>
    <message id="AppName">
        <source>AppName</source>
        <translation>Keyvane</translation>
    </message>
    <message id="AboutDeviceInfo_DeleteButton_Label">
        <source>AboutDeviceInfo_DeleteButton_Label</source>
        <translation>Remove token</translation>
    </message>
    <message id="AboutDeviceInfo_FreeMemory_Key">
        <source>AboutDeviceInfo_FreeMemory_Key</source>
        <translation>Free memory</translation>
    </message>
    <message id="AboutDeviceInfo_Model_Key">
        <source>AboutDeviceInfo_Model_Key</source>
        <translation>Model</translation>
    </message>
    <message id="AboutDeviceInfo_Name_Key">
        <source>AboutDeviceInfo_Name_Key</source>
        <translation>Name</translation>
    </message>
    <message id="AboutDeviceInfo_SerialNumber_Key">
        <source>AboutDeviceInfo_SerialNumber_Key</source>
        <translation>Serial number</translation>
    </message>
    <message id="AboutDeviceInfo_Title">
        <source>AboutDeviceInfo_Title</source>
        <translation>Token details</translation>
    </message>
    <message id="Alert_DeleteDeviceInfo_DeleteButton_Label">
        <source>Alert_DeleteDeviceInfo_DeleteButton_Label</source>
        <translation>Remove</translation>
    </message>
    <message id="Alert_DeleteDeviceInfo_Description">
        <source>Alert_DeleteDeviceInfo_Description</source>
        <translation>Keyvane forgets this token, its saved PIN and the list of its passkeys on this computer. The passkeys on the token itself are kept.</translation>
    </message>
    <message id="Alert_DeleteDeviceInfo_Title">
        <source>Alert_DeleteDeviceInfo_Title</source>
        <translation>Remove this token?</translation>
    </message>
    <message id="Action_Cancel_Label">
        <source>Action_Cancel_Label</source>
        <translation>Cancel</translation>
    </message>
    <message id="Action_Copy">
        <source>Action_Copy</source>
        <translation>Copy</translation>
    </message>
    <message id="Action_MoreDetails">
        <source>Action_MoreDetails</source>
        <translation>More details</translation>
    </message>
    <message id="Alert_KeyDelete_Title">
        <source>Alert_KeyDelete_Title</source>
        <translation>Delete this passkey?</translation>
    </message>
    <message id="KeysChoose_Delete_Description">
        <source>KeysChoose_Delete_Description</source>
        <translation>Deleted passkeys are removed from the token. You can no longer sign in with them.</translation>
    </message>
    <message id="PasskeysScreen_EmptyView_Description">
        <source>PasskeysScreen_EmptyView_Description</source>
        <translation>Connect a token and synchronise to see the passkeys stored on it.</translation>
    </message>
    <message id="PasskeysScreen_EmptyView_TokenWithoutPasskeys_Description">
        <source>PasskeysScreen_EmptyView_TokenWithoutPasskeys_Description</source>
        <translation>This token holds no passkeys yet. Passkeys made with it on a site show here after the next Synchronise.</translation>
    </message>
    <message id="PasskeysScreen_EmptyView_TokensWithoutPasskeys_Description">
        <source>PasskeysScreen_EmptyView_TokensWithoutPasskeys_Description</source>
        <translation>These tokens hold no passkeys yet. Passkeys made with them on a site show here after the next Synchronise.</translation>
    </message>
    <message id="PasskeysScreen_EmptyView_TokenNotListed_Description">
        <source>PasskeysScreen_EmptyView_TokenNotListed_Description</source>
        <translation>Keyvane has no passkeys of this token on record. Synchronise with the token connected to read the passkeys on it.</translation>
    </message>
    <message id="PasskeysScreen_EmptyView_TokensNotListed_Description">
        <source>PasskeysScreen_EmptyView_TokensNotListed_Description</source>
        <translation>Keyvane has no passkeys of these tokens on record. Synchronise with a token connected to read the passkeys on it.</translation>
    </message>
    <message id="PasskeysScreen_EmptyView_Title">
        <source>PasskeysScreen_EmptyView_Title</source>
        <translation>No passkeys yet</translation>
    </message>
    <message id="PasskeyChoice_EmptyView_NoToken_Title">
        <source>PasskeyChoice_EmptyView_NoToken_Title</source>
        <translation>No token synchronised yet</translation>
    </message>
    <message id="PasskeyChoice_EmptyView_NoSitePasskey_Title">
        <source>PasskeyChoice_EmptyView_NoSitePasskey_Title</source>
        <translation>No passkey for this site</translation>
    </message>
    <message id="PasskeyChoice_EmptyView_NoSitePasskey_Description">
        <source>PasskeyChoice_EmptyView_NoSitePasskey_Description</source>
        <translation>Keyvane's records of your tokens hold no passkey for this site. If a token holds one, connect it and synchronise, so that the records show it.</translation>
    </message>
    <message id="PasskeyChoice_EmptyView_NamedPasskeyMissing_Title">
        <source>PasskeyChoice_EmptyView_NamedPasskeyMissing_Title</source>
        <translation>The requested passkey is not in Keyvane's records</translation>
    </message>
    <message id="PasskeyChoice_EmptyView_NamedPasskeyMissing_Description">
        <source>PasskeyChoice_EmptyView_NamedPasskeyMissing_Description</source>
        <translation>Keyvane's records hold other passkeys for this site, but not the one it asks for. Connect the token that holds it and synchronise.</translation>
    </message>
    <message id="PasskeysScreen_MoreButton_Menu_AboutApp_Label">
        <source>PasskeysScreen_MoreButton_Menu_AboutApp_Label</source>
        <translation>About Keyvane</translation>
    </message>
    <message id="PasskeysScreen_MoreButton_Menu_GrandPass_Label">
        <source>PasskeysScreen_MoreButton_Menu_GrandPass_Label</source>
        <translation>Master password</translation>
    </message>
    <message id="PasskeysScreen_SearchView_NotFound_Description">
        <source>PasskeysScreen_SearchView_NotFound_Description</source>
        <translation>No passkey matches your search. Check the spelling or try another site or user name.</translation>
    </message>
    <message id="PasskeysScreen_SearchView_NotFound_Title">
        <source>PasskeysScreen_SearchView_NotFound_Title</source>
        <translation>Nothing found</translation>
    </message>
    <message id="PasskeysScreen_SyncButton_Tooltip">
        <source>PasskeysScreen_SyncButton_Tooltip</source>
        <translation>Read the passkeys on a connected token</translation>
    </message>
    <message id="PasskeysScreen_MoreButton_Label">
        <source>PasskeysScreen_MoreButton_Label</source>
        <translation>More</translation>
    </message>
    <message id="PasskeysScreen_SyncButton_Label">
        <source>PasskeysScreen_SyncButton_Label</source>
        <translation>Synchronise</translation>
    </message>
    <message id="Passkeys_AllPasskeys_Name">
        <source>Passkeys_AllPasskeys_Name</source>
        <translation>All passkeys</translation>
    </message>
    <message id="Varnel_Passkeys_Empty_Description">
        <source>Varnel_Passkeys_Empty_Description</source>
        <translation>There are no passkeys on this token.</translation>
    </message>
    <message id="Alert_Biometry_NotAvailable_Description">
        <source>Alert_Biometry_NotAvailable_Description</source>
        <translation>Biometric unlock cannot be used on this computer. Enter your master password instead.</translation>
    </message>
    <message id="Alert_Biometry_NotAvailable_Title">
        <source>Alert_Biometry_NotAvailable_Title</source>
        <translation>Biometrics not available</translation>
    </message>
    <message id="Alert_GrandPassBlocked_Description">
        <source>Alert_GrandPassBlocked_Description</source>
        <translation>The master password was entered wrongly too many times. The saved PINs have been erased; log in to your tokens with their PINs and set a new master password.</translation>
    </message>
    <message id="Alert_GrandPassBlocked_Title">
        <source>Alert_GrandPassBlocked_Title</source>
        <translation>Master password blocked</translation>
    </message>
    <message id="Alert_PasskeyNotFound_Description">
        <source>Alert_PasskeyNotFound_Description</source>
        <translation>The passkey is not in Keyvane's list of the passkeys on your tokens. It may have been deleted, or its token's passkeys may need to be read again.</translation>
    </message>
    <message id="Alert_PasskeyNotOnToken_Description">
        <source>Alert_PasskeyNotOnToken_Description</source>
        <translation>Its token no longer holds this passkey: it may have been deleted with another program. Keyvane's list now shows the passkeys that the token holds.</translation>
    </message>
    <message id="Alert_PasskeyNotFound_Title">
        <source>Alert_PasskeyNotFound_Title</source>
        <translation>Passkey not found</translation>
    </message>
    <message id="Alert_FileNotWritable_Title">
        <source>Alert_FileNotWritable_Title</source>
        <translation>Keyvane cannot write its file</translation>
    </message>
    <message id="Alert_FileNotWritable_SymbolicLink_Description">
        <source>Alert_FileNotWritable_SymbolicLink_Description</source>
        <translation>%1 is a symbolic link. Keyvane never writes its files through a link: remove the link, then try again.</translation>
    </message>
    <message id="Alert_FileNotWritable_OpenToOthers_Description">
        <source>Alert_FileNotWritable_OpenToOthers_Description</source>
        <translation>Other users can read or change %1, so Keyvane does not write it. Make it readable and writable by you alone (chmod 600), then try again.</translation>
    </message>
    <message id="Alert_FileNotWritable_OwnedByAnotherUser_Description">
        <source>Alert_FileNotWritable_OwnedByAnotherUser_Description</source>
        <translation>%1 belongs to another user, so Keyvane does not write it. Give it back to your user or remove it, then try again.</translation>
    </message>
    <message id="Alert_FileNotWritable_NotPlainFile_Description">
        <source>Alert_FileNotWritable_NotPlainFile_Description</source>
        <translation>%1 is not a plain file (a folder, for one, stands there), so Keyvane does not write it. Move it away, then try again.</translation>
    </message>
    <message id="Alert_FileNotWritable_EntryOfOpenFolder_Description">
        <source>Alert_FileNotWritable_EntryOfOpenFolder_Description</source>
        <translation>Other users could put files into Keyvane's folder, and %1 is not a plain file that only you can read and change, so Keyvane uses nothing in the folder: another user may have put it there. Find out where it came from, remove it and make the folder yours alone (chmod 700), then try again.</translation>
    </message>
    <message id="Alert_FileNotWritable_Unnamed_Description">
        <source>Alert_FileNotWritable_Unnamed_Description</source>
        <translation>A file in Keyvane's folder could not be written. Check the folder's permissions and free space, then try again.</translation>
    </message>
    <message id="Alert_FileNotWritable_Description">
        <source>Alert_FileNotWritable_Description</source>
        <translation>%1 could not be written (%2). Check the folder's permissions and free space, then try again.</translation>
    </message>
    <message id="Alert_PinBlocked_Description">
        <source>Alert_PinBlocked_Description</source>
        <translation>The PIN was entered wrongly too many times and the token is locked. Unlock it with the token's administrator (PUK) code before using it again.</translation>
    </message>
    <message id="Alert_PinBlocked_Title">
        <source>Alert_PinBlocked_Title</source>
        <translation>PIN locked</translation>
    </message>
    <message id="Alert_PinHasChanged_Description">
        <source>Alert_PinHasChanged_Description</source>
        <translation>The PIN of this token has changed. Enter the new PIN to log in.</translation>
    </message>
    <message id="Alert_PinHasChanged_Title">
        <source>Alert_PinHasChanged_Title</source>
        <translation>PIN has changed</translation>
    </message>
    <message id="Alert_PinNotSaved_Label">
        <source>Alert_PinNotSaved_Label</source>
        <translation>No PIN is saved for this token. Enter its PIN to log in.</translation>
    </message>
    <message id="Alert_PinNotSaved_Title">
        <source>Alert_PinNotSaved_Title</source>
        <translation>PIN not saved</translation>
    </message>
    <message id="Alert_VarnelLost_Description">
        <source>Alert_VarnelLost_Description</source>
        <translation>The connection to the token was lost. Make sure it is plugged in and try again.</translation>
    </message>
    <message id="Alert_VarnelLost_Title">
        <source>Alert_VarnelLost_Title</source>
        <translation>Token disconnected</translation>
    </message>
    <message id="Alert_UnknownError_Description">
        <source>Alert_UnknownError_Description</source>
        <translation>Something went wrong. Please try again.</translation>
    </message>
    <message id="Alert_RecordsDiskFull_Title">
        <source>Alert_RecordsDiskFull_Title</source>
        <translation>Disk full</translation>
    </message>
    <message id="Alert_RecordsDiskFull_Description">
        <source>Alert_RecordsDiskFull_Description</source>
        <translation>Keyvane could not save its records because the disk is full. Free some space and try again.</translation>
    </message>
    <message id="Alert_RecordsReadOnly_Title">
        <source>Alert_RecordsReadOnly_Title</source>
        <translation>Records cannot be changed</translation>
    </message>
    <message id="Alert_RecordsReadOnly_Description">
        <source>Alert_RecordsReadOnly_Description</source>
        <translation>Keyvane's records can only be read: its folder or its records file does not let you write. Make them writable for your user and try again.</translation>
    </message>
    <message id="Alert_RecordsBusy_Title">
        <source>Alert_RecordsBusy_Title</source>
        <translation>Records in use</translation>
    </message>
    <message id="Alert_RecordsBusy_Description">
        <source>Alert_RecordsBusy_Description</source>
        <translation>Another Keyvane program is saving its records. Wait a moment and try again.</translation>
    </message>
    <message id="Alert_RecordsDamaged_Title">
        <source>Alert_RecordsDamaged_Title</source>
        <translation>Records damaged</translation>
    </message>
    <message id="Alert_PinCacheDamaged_Title">
        <source>Alert_PinCacheDamaged_Title</source>
        <translation>Saved PINs cannot be read</translation>
    </message>
    <message id="Alert_PinCacheDamaged_Description">
        <source>Alert_PinCacheDamaged_Description</source>
        <translation>Keyvane cannot read its file of saved PINs (%1): %2. The PINs saved there cannot be used, and a PIN you enter is not saved. Keyvane has left the file as it is: move it out of Keyvane's folder, then enter each token's PIN again when asked.</translation>
    </message>
    <message id="Alert_PinCacheDamage_NotWellFormed">
        <source>Alert_PinCacheDamage_NotWellFormed</source>
        <translation>its content is not a well-formed file of saved PINs</translation>
    </message>
    <message id="Alert_PinCacheDamage_DamagedItem">
        <source>Alert_PinCacheDamage_DamagedItem</source>
        <translation>one of the entries in it is damaged</translation>
    </message>
    <message id="Alert_PinCacheDamage_SealedKeyDoesNotOpen">
        <source>Alert_PinCacheDamage_SealedKeyDoesNotOpen</source>
        <translation>the key sealed in it does not open with this computer's device key (if the device key was replaced, putting the old one back makes the saved PINs readable again)</translation>
    </message>
    <message id="Alert_PinCacheDamage_SymbolicLink">
        <source>Alert_PinCacheDamage_SymbolicLink</source>
        <translation>a symbolic link stands in its place, which Keyvane never follows</translation>
    </message>
    <message id="Alert_PinCacheDamage_Folder">
        <source>Alert_PinCacheDamage_Folder</source>
        <translation>a folder stands in its place</translation>
    </message>
    <message id="Alert_PinCacheDamage_Pipe">
        <source>Alert_PinCacheDamage_Pipe</source>
        <translation>a pipe (FIFO) stands in its place</translation>
    </message>
    <message id="Alert_PinCacheDamage_Socket">
        <source>Alert_PinCacheDamage_Socket</source>
        <translation>a socket stands in its place</translation>
    </message>
    <message id="Alert_PinCacheDamage_Device">
        <source>Alert_PinCacheDamage_Device</source>
        <translation>a device stands in its place</translation>
    </message>
    <message id="Alert_PinCacheDamage_NotAFile">
        <source>Alert_PinCacheDamage_NotAFile</source>
        <translation>something other than a plain file stands in its place</translation>
    </message>
    <message id="Alert_PinCacheDamage_OwnedByAnotherUser">
        <source>Alert_PinCacheDamage_OwnedByAnotherUser</source>
        <translation>it belongs to another user</translation>
    </message>
    <message id="Alert_PinCacheDamage_OpenToOthers">
        <source>Alert_PinCacheDamage_OpenToOthers</source>
        <translation>other users can read or change it</translation>
    </message>
    <message id="Alert_PinCacheDamaged_Unnamed_Description">
        <source>Alert_PinCacheDamaged_Unnamed_Description</source>
        <translation>Keyvane's file of saved PINs is damaged, so the PINs saved in it cannot be read, and a PIN you enter is not saved. Keyvane has left the file as it is: move it out of Keyvane's folder, then enter each token's PIN again when asked.</translation>
    </message>
    <message id="Alert_RecordsDamaged_Description">
        <source>Alert_RecordsDamaged_Description</source>
        <translation>Keyvane's records file (records.sqlite) is damaged. Your passkeys stay on your tokens: move the file out of Keyvane's folder, start Keyvane again and Synchronise each token. Saved PINs must then be entered again.</translation>
    </message>
    <message id="Alert_RecordsUnavailable_Title">
        <source>Alert_RecordsUnavailable_Title</source>
        <translation>Records unavailable</translation>
    </message>
    <message id="Alert_RecordsUnavailable_Description">
        <source>Alert_RecordsUnavailable_Description</source>
        <translation>Keyvane could not open, read or write its records. Check that its folder is there, belongs to you and has free space, then try again.</translation>
    </message>
    <message id="Alert_DeletedNotUpdated_Title">
        <source>Alert_DeletedNotUpdated_Title</source>
        <translation>Deleted from the token</translation>
    </message>
    <message id="Alert_DeletedNotUpdated_Records_Description" numerus="yes">
        <source>Alert_DeletedNotUpdated_Records_Description</source>
        <translation>
            <numerusform>%n passkey is deleted from the token, but Keyvane could not remove it from its records: %1. Its record is removed at the next Synchronise of this token.</numerusform>
            <numerusform>%n passkeys are deleted from the token, but Keyvane could not remove them from its records: %1. Their records are removed at the next Synchronise of this token.</numerusform>
        </translation>
    </message>
    <message id="Alert_DeletedNotUpdated_Identities_Description" numerus="yes">
        <source>Alert_DeletedNotUpdated_Identities_Description</source>
        <translation>
            <numerusform>%n passkey is deleted from the token and from Keyvane's records, but not from the list of passkeys offered to browsers for sign-in: %1. Browsers may offer it until the next Synchronise of this token.</numerusform>
            <numerusform>%n passkeys are deleted from the token and from Keyvane's records, but not from the list of passkeys offered to browsers for sign-in: %1. Browsers may offer them until the next Synchronise of this token.</numerusform>
        </translation>
    </message>
    <message id="Alert_DeletedNotUpdated_Both_Description" numerus="yes">
        <source>Alert_DeletedNotUpdated_Both_Description</source>
        <translation>
            <numerusform>%n passkey is deleted from the token, but Keyvane could not remove it from its records or from the list of passkeys offered to browsers for sign-in: %1. Both are corrected at the next Synchronise of this token.</numerusform>
            <numerusform>%n passkeys are deleted from the token, but Keyvane could not remove them from its records or from the list of passkeys offered to browsers for sign-in: %1. Both are corrected at the next Synchronise of this token.</numerusform>
        </translation>
    </message>
    <message id="Alert_PartlyDeleted_Title">
        <source>Alert_PartlyDeleted_Title</source>
        <translation>Not all deleted</translation>
    </message>
    <message id="Alert_PartlyDeleted_Description" numerus="yes">
        <source>Alert_PartlyDeleted_Description</source>
        <translation>
            <numerusform>%n passkey is deleted from the token. %1</numerusform>
            <numerusform>%n passkeys are deleted from the token. %1</numerusform>
        </translation>
    </message>
    <message id="Alert_PartlyDeleted_NotDeleted" numerus="yes">
        <source>Alert_PartlyDeleted_NotDeleted</source>
        <translation>
            <numerusform>The token refused to delete the other %n passkey: it is still on the token and in the list. Try deleting it again.</numerusform>
            <numerusform>The token refused to delete the other %n passkeys: they are still on the token and in the list. Try deleting them again.</numerusform>
        </translation>
    </message>
    <message id="Alert_DeletedNotListed_Description" numerus="yes">
        <source>Alert_DeletedNotListed_Description</source>
        <translation>
            <numerusform>%n passkey is deleted from the token, from Keyvane's records and from the list of passkeys offered to browsers for sign-in, but Keyvane could not read the token's passkeys again afterwards. Synchronise this token to list them.</numerusform>
            <numerusform>%n passkeys are deleted from the token, from Keyvane's records and from the list of passkeys offered to browsers for sign-in, but Keyvane could not read the token's passkeys again afterwards. Synchronise this token to list them.</numerusform>
        </translation>
    </message>
    <message id="Alert_RegistrationNotUndone_Title">
        <source>Alert_RegistrationNotUndone_Title</source>
        <translation>Passkey not registered</translation>
    </message>
    <message id="Alert_RegistrationNotUndone_Records_Description">
        <source>Alert_RegistrationNotUndone_Records_Description</source>
        <translation>The passkey could not be registered and is taken off the token again, but Keyvane could not remove it from its records: %1. The record is removed at the next sign-in or Synchronise with this token.</translation>
    </message>
    <message id="Alert_RegistrationNotUndone_Identities_Description">
        <source>Alert_RegistrationNotUndone_Identities_Description</source>
        <translation>The passkey could not be registered and is taken off the token again, but not off the list of passkeys offered to browsers for sign-in: %1. Browsers may offer it until the next sign-in or Synchronise with this token.</translation>
    </message>
    <message id="Alert_RegistrationNotUndone_Both_Description">
        <source>Alert_RegistrationNotUndone_Both_Description</source>
        <translation>The passkey could not be registered and is taken off the token again, but Keyvane could not remove it from its records or from the list of passkeys offered to browsers for sign-in: %1. Both are corrected at the next sign-in or Synchronise with this token.</translation>
    </message>
    <message id="Alert_ModuleNotLoaded_Title">
        <source>Alert_ModuleNotLoaded_Title</source>
        <translation>Token module cannot be loaded</translation>
    </message>
    <message id="Alert_ModuleNotLoaded_Description">
        <source>Alert_ModuleNotLoaded_Description</source>
        <translation>Keyvane could not load the token module %1 (%2), so it cannot reach any token. Install the module, or name your token's PKCS#11 module with KEYVANE_PKCS11_MODULE, then start Keyvane again.</translation>
    </message>
    <message id="Alert_ModuleNotLoaded_Unnamed_Description">
        <source>Alert_ModuleNotLoaded_Unnamed_Description</source>
        <translation>No token module is configured, so Keyvane cannot reach any token. Name your token's PKCS#11 module with KEYVANE_PKCS11_MODULE, then start Keyvane again.</translation>
    </message>
    <message id="Alert_ModuleNotLoaded_NotAModule_Description">
        <source>Alert_ModuleNotLoaded_NotAModule_Description</source>
        <translation>The file %1 is not a PKCS#11 token module (%2), so Keyvane cannot reach any token. Name your token's PKCS#11 module with KEYVANE_PKCS11_MODULE, then start Keyvane again.</translation>
    </message>
    <message id="Alert_ModuleNotLoaded_Failed_Description">
        <source>Alert_ModuleNotLoaded_Failed_Description</source>
        <translation>The token module %1 did not start (%2), so Keyvane cannot reach any token. Reinstall the module, or name your token's PKCS#11 module with KEYVANE_PKCS11_MODULE, then start Keyvane again.</translation>
    </message>
    <message id="Alert_TokenNotRead_Title">
        <source>Alert_TokenNotRead_Title</source>
        <translation>Token cannot be read</translation>
    </message>
    <message id="Alert_TokenNotRead_Description">
        <source>Alert_TokenNotRead_Description</source>
        <translation>Keyvane could not read the passkeys on the token. Check that the token is plugged in properly, then try again.</translation>
    </message>
    <message id="Alert_TokenLoginLost_Title">
        <source>Alert_TokenLoginLost_Title</source>
        <translation>Token logged out</translation>
    </message>
    <message id="Alert_TokenLoginLost_Description">
        <source>Alert_TokenLoginLost_Description</source>
        <translation>The token's login ended while Keyvane was reading its passkeys: another program, or the token itself, logged it out. Log in again, then try again.</translation>
    </message>
    <message id="Alert_TokenLoginLost_Deletion_Description">
        <source>Alert_TokenLoginLost_Deletion_Description</source>
        <translation>The token's login ended before Keyvane could delete anything: another program, or the token itself, logged it out. Nothing is deleted. Log in again to delete.</translation>
    </message>
    <message id="Alert_TokenLoginLost_Registration_Description">
        <source>Alert_TokenLoginLost_Registration_Description</source>
        <translation>The token's login ended while Keyvane was making the passkey: another program, or the token itself, logged it out. The site did not get a passkey. Log in again, then try again.</translation>
    </message>
    <message id="Alert_TokenLoginLost_Signing_Description">
        <source>Alert_TokenLoginLost_Signing_Description</source>
        <translation>The token's login ended before it could sign: another program, or the token itself, logged it out. Log in again, then try again.</translation>
    </message>
    <message id="Alert_TokenRefused_Title">
        <source>Alert_TokenRefused_Title</source>
        <translation>Token refused</translation>
    </message>
    <message id="Alert_TokenRefused_Description">
        <source>Alert_TokenRefused_Description</source>
        <translation>The token refused what Keyvane asked of it. Try again; if it refuses again, check the token with its maker's tools.</translation>
    </message>
    <message id="Alert_TokenRefused_Deletion_Description">
        <source>Alert_TokenRefused_Deletion_Description</source>
        <translation>The token refused to delete the passkeys, so nothing is deleted. Try again; if it refuses again, check the token with its maker's tools.</translation>
    </message>
    <message id="Alert_TokenRefused_Registration_Description">
        <source>Alert_TokenRefused_Registration_Description</source>
        <translation>The token refused to make the passkey, so the site did not get one. Check that the token has room for another passkey, then try again.</translation>
    </message>
    <message id="Alert_TokenRefused_Signing_Description">
        <source>Alert_TokenRefused_Signing_Description</source>
        <translation>The token refused to sign, so the sign-in did not go on. Try again; if it refuses again, check the token with its maker's tools.</translation>
    </message>
    <message id="Alert_MonitoringStopped_Title">
        <source>Alert_MonitoringStopped_Title</source>
        <translation>Tokens out of sight</translation>
    </message>
    <message id="Alert_MonitoringStopped_Description">
        <source>Alert_MonitoringStopped_Description</source>
        <translation>The token module answered with an error, so Keyvane stopped looking for tokens and cannot tell whether one is plugged in. Close this and try again; if it happens again, check the token and its module.</translation>
    </message>
    <message id="Alert_WriteFailure_DiskFull">
        <source>Alert_WriteFailure_DiskFull</source>
        <translation>the disk is full</translation>
    </message>
    <message id="Alert_WriteFailure_ReadOnly">
        <source>Alert_WriteFailure_ReadOnly</source>
        <translation>Keyvane's folder or file does not let you write</translation>
    </message>
    <message id="Alert_WriteFailure_Busy">
        <source>Alert_WriteFailure_Busy</source>
        <translation>another Keyvane program was saving its records</translation>
    </message>
    <message id="Alert_WriteFailure_Damaged">
        <source>Alert_WriteFailure_Damaged</source>
        <translation>the records file (records.sqlite) is damaged</translation>
    </message>
    <message id="Alert_WriteFailure_Unavailable">
        <source>Alert_WriteFailure_Unavailable</source>
        <translation>the file could not be opened or written</translation>
    </message>
    <message id="Alert_WriteFailure_SymbolicLink">
        <source>Alert_WriteFailure_SymbolicLink</source>
        <translation>%1 is a symbolic link, which Keyvane never writes through</translation>
    </message>
    <message id="Alert_WriteFailure_OpenToOthers">
        <source>Alert_WriteFailure_OpenToOthers</source>
        <translation>other users can read or change %1</translation>
    </message>
    <message id="Alert_WriteFailure_OwnedByAnotherUser">
        <source>Alert_WriteFailure_OwnedByAnotherUser</source>
        <translation>%1 belongs to another user</translation>
    </message>
    <message id="Alert_WriteFailure_NotPlainFile">
        <source>Alert_WriteFailure_NotPlainFile</source>
        <translation>%1 is not a plain file</translation>
    </message>
    <message id="Alert_WriteFailure_EntryOfOpenFolder">
        <source>Alert_WriteFailure_EntryOfOpenFolder</source>
        <translation>other users could put files into Keyvane's folder, and %1 is not a plain file that only you can read and change</translation>
    </message>
    <message id="Alert_WriteFailure_Unknown">
        <source>Alert_WriteFailure_Unknown</source>
        <translation>an unexpected error occurred</translation>
    </message>
    <message id="StartupRefusal_Title">
        <source>StartupRefusal_Title</source>
        <translation>Keyvane cannot start</translation>
    </message>
    <message id="StartupRefusal_Folder_Label">
        <source>StartupRefusal_Folder_Label</source>
        <translation>Keyvane's folder</translation>
    </message>
    <message id="StartupRefusal_QuitButton_Label">
        <source>StartupRefusal_QuitButton_Label</source>
        <translation>Quit</translation>
    </message>
    <message id="StartupRefusal_FolderNotYours_Description">
        <source>StartupRefusal_FolderNotYours_Description</source>
        <translation>Keyvane's folder belongs to another user, so Keyvane does not use it. Give the folder back to your user, or choose a folder of your own with KEYVANE_GROUP_DIR.</translation>
    </message>
    <message id="StartupRefusal_FileNotYours_Description">
        <source>StartupRefusal_FileNotYours_Description</source>
        <translation>The file %1 in Keyvane's folder belongs to another user, so Keyvane does not use it: another user may have put it there. If you know it to be yours, give it back to your user; otherwise find out where it came from and remove it. Then start Keyvane again.</translation>
    </message>
    <message id="StartupRefusal_FileOpenToOthers_Description">
        <source>StartupRefusal_FileOpenToOthers_Description</source>
        <translation>Other users can read or change the file %1 in Keyvane's folder, so Keyvane does not use it. Make it readable and writable by you alone (chmod 600) and start Keyvane again.</translation>
    </message>
    <message id="StartupRefusal_NotAFolder_Description">
        <source>StartupRefusal_NotAFolder_Description</source>
        <translation>Something other than a folder stands where Keyvane keeps its data (a file or a symbolic link), so Keyvane does not use it. Move it away, or choose another folder with KEYVANE_GROUP_DIR.</translation>
    </message>
    <message id="StartupRefusal_NotAFile_Description">
        <source>StartupRefusal_NotAFile_Description</source>
        <translation>%1 in Keyvane's folder is not a plain file but %2, so Keyvane does not use it. Move it away and start Keyvane again.</translation>
    </message>
    <message id="StartupRefusal_Found_SymbolicLink">
        <source>StartupRefusal_Found_SymbolicLink</source>
        <translation>a symbolic link</translation>
    </message>
    <message id="StartupRefusal_Found_Folder">
        <source>StartupRefusal_Found_Folder</source>
        <translation>a folder</translation>
    </message>
    <message id="StartupRefusal_Found_Pipe">
        <source>StartupRefusal_Found_Pipe</source>
        <translation>a pipe</translation>
    </message>
    <message id="StartupRefusal_Found_Socket">
        <source>StartupRefusal_Found_Socket</source>
        <translation>a socket</translation>
    </message>
    <message id="StartupRefusal_Found_Device">
        <source>StartupRefusal_Found_Device</source>
        <translation>a device</translation>
    </message>
    <message id="StartupRefusal_Found_Other">
        <source>StartupRefusal_Found_Other</source>
        <translation>something else</translation>
    </message>
    <message id="StartupRefusal_EntryOfOpenFolder_Description">
        <source>StartupRefusal_EntryOfOpenFolder_Description</source>
        <translation>Other users could put files into Keyvane's folder, and %1 in it is not a plain file that only you can read and change, so Keyvane uses nothing in the folder: another user may have put it there. Find out where %1 came from and remove it, make the folder yours alone (chmod 700), then start Keyvane again.</translation>
    </message>
    <message id="StartupRefusal_ReadOnlyFolder_Description">
        <source>StartupRefusal_ReadOnlyFolder_Description</source>
        <translation>Keyvane's folder takes no writes: its disk is mounted read-only, or your user may not write to it. Keyvane changes its records, locks and PIN cache there as it runs, so it does not start on it. Make the folder writable (mount the disk read-write), then start Keyvane again.</translation>
    </message>
    <message id="StartupRefusal_NoDisplay_Description">
        <source>StartupRefusal_NoDisplay_Description</source>
        <translation>There is no display to show Keyvane's window on: none is named, or the one named cannot be reached. Start Keyvane in your desktop session, or name a display with DISPLAY (X11) or WAYLAND_DISPLAY (Wayland).</translation>
    </message>
    <message id="StartupRefusal_CannotUse_Description">
        <source>StartupRefusal_CannotUse_Description</source>
        <translation>Keyvane could not make or open %1 (%2), so it cannot keep its records. Check that your user may write there and that its disk is not mounted read-only, or choose another folder with KEYVANE_GROUP_DIR, then start Keyvane again.</translation>
    </message>
    <message id="StartupRefusal_NoFolderLocation_Description">
        <source>StartupRefusal_NoFolderLocation_Description</source>
        <translation>Keyvane cannot tell where to keep its records: none of KEYVANE_GROUP_DIR, XDG_DATA_HOME and HOME is set. Set HOME, or choose a folder with KEYVANE_GROUP_DIR, then start Keyvane again.</translation>
    </message>
    <message id="StartupRefusal_NewerVersion_Description">
        <source>StartupRefusal_NewerVersion_Description</source>
        <translation>Keyvane's records were written by a newer version of Keyvane. Start that version, or update this one.</translation>
    </message>
    <message id="Alert_UnknownError_Title">
        <source>Alert_UnknownError_Title</source>
        <translation>An error occurred</translation>
    </message>
    <message id="Onboarding_PayAttention_Description">
        <source>Onboarding_PayAttention_Description</source>
        <translation>Without the Keyvane extension, browsers and other programs cannot use the passkeys on your token. You can turn it on later.</translation>
    </message>
    <message id="Onboarding_PayAttention_Title">
        <source>Onboarding_PayAttention_Title</source>
        <translation>Please note</translation>
    </message>
    <message id="PasskeyRegistration_Alert_ReAddPasskey_Description">
        <source>PasskeyRegistration_Alert_ReAddPasskey_Description</source>
        <translation>This token already holds a passkey for this site and user name. Choose another token or cancel.</translation>
    </message>
    <message id="PasskeyRegistration_Alert_ReAddPasskey_Title">
        <source>PasskeyRegistration_Alert_ReAddPasskey_Title</source>
        <translation>Passkey already exists</translation>
    </message>
    <message id="PasskeysScreen_TimeIsUp_Description">
        <source>PasskeysScreen_TimeIsUp_Description</source>
        <translation>The token was not touched in time. Start again and touch the token when it blinks.</translation>
    </message>
    <message id="PasskeysScreen_TimeIsUp_Title">
        <source>PasskeysScreen_TimeIsUp_Title</source>
        <translation>Time is up</translation>
    </message>
    <message id="Alert_CancelButton_Label">
        <source>Alert_CancelButton_Label</source>
        <translation>Cancel</translation>
    </message>
    <message id="Alert_ChooseButton_Label">
        <source>Alert_ChooseButton_Label</source>
        <translation>Choose</translation>
    </message>
    <message id="Alert_DoneButton_Label">
        <source>Alert_DoneButton_Label</source>
        <translation>OK</translation>
    </message>
    <message id="Alert_PinBlocked_MoreInfoButton_Label">
        <source>Alert_PinBlocked_MoreInfoButton_Label</source>
        <translation>More information</translation>
    </message>
    <message id="ChooseVarnel_EmptyView_Description">
        <source>ChooseVarnel_EmptyView_Description</source>
        <translation>Connect a token to this computer.</translation>
    </message>
    <message id="ChooseVarnel_EmptyView_Title">
        <source>ChooseVarnel_EmptyView_Title</source>
        <translation>No tokens connected</translation>
    </message>
    <message id="ChooseVarnel_ModuleNotLoaded_Description">
        <source>ChooseVarnel_ModuleNotLoaded_Description</source>
        <translation>Keyvane cannot see the tokens until their module can be loaded. Once it is mended, start Keyvane again.</translation>
    </message>
    <message id="ChooseVarnel_MonitoringStopped_Description">
        <source>ChooseVarnel_MonitoringStopped_Description</source>
        <translation>The token module answered with an error, so Keyvane cannot tell whether a token is plugged in. Close this and try again.</translation>
    </message>
    <message id="ChooseVarnel_TokenNotRead_Description">
        <source>ChooseVarnel_TokenNotRead_Description</source>
        <translation>A token is plugged in, but its module answered with an error when Keyvane read it. Take the token out and plug it in again.</translation>
    </message>
    <message id="ChooseVarnel_LookingForTokens_Label">
        <source>ChooseVarnel_LookingForTokens_Label</source>
        <translation>Looking for connected tokens…</translation>
    </message>
    <message id="EnterGrandPass_SwitchToPinButton_Label">
        <source>EnterGrandPass_SwitchToPinButton_Label</source>
        <translation>Use PIN instead</translation>
    </message>
    <message id="SheetView_CancelButton_Label">
        <source>SheetView_CancelButton_Label</source>
        <translation>Cancel</translation>
    </message>
    <message id="SheetView_CloseButton_Label">
        <source>SheetView_CloseButton_Label</source>
        <translation>Close</translation>
    </message>
    <message id="VarnelAwait_Title">
        <source>VarnelAwait_Title</source>
        <translation>Connect your token</translation>
    </message>
    <message id="VarnelAwait_Toast_OtherVarnel_Description">
        <source>VarnelAwait_Toast_OtherVarnel_Description</source>
        <translation>Wrong token connected</translation>
    </message>
    <message id="EnterPinCode_ContinueButton_Label">
        <source>EnterPinCode_ContinueButton_Label</source>
        <translation>Continue</translation>
    </message>
    <message id="EnterPinCode_Input_Placeholder">
        <source>EnterPinCode_Input_Placeholder</source>
        <translation>PIN</translation>
    </message>
    <message id="ChooseVarnel_NonSupportedSection_Title">
        <source>ChooseVarnel_NonSupportedSection_Title</source>
        <translation>Not supported</translation>
    </message>
    <message id="ChooseVarnel_Title">
        <source>ChooseVarnel_Title</source>
        <translation>Choose a token</translation>
    </message>
    <message id="ChooseVarnel_SharedSerial_Notice">
        <source>ChooseVarnel_SharedSerial_Notice</source>
        <translation>Two tokens with this serial are connected. Remove one of them to use the other.</translation>
    </message>
    <message id="Alert_SharedSerial_Title">
        <source>Alert_SharedSerial_Title</source>
        <translation>Two tokens with the same serial</translation>
    </message>
    <message id="Alert_SharedSerial_Description">
        <source>Alert_SharedSerial_Description</source>
        <translation>Two connected tokens have the same serial, so Keyvane cannot tell which one is meant and has done nothing on either. Remove one of them, then try again.</translation>
    </message>
    <message id="VarnelTouchAuthorizationView_Description">
        <source>VarnelTouchAuthorizationView_Description</source>
        <translation>Touch the token to confirm.</translation>
    </message>
    <message id="VarnelTouchAuthorizationView_Title">
        <source>VarnelTouchAuthorizationView_Title</source>
        <translation>Touch your token</translation>
    </message>
    <message id="enterCodePassView_Title_Enter">
        <source>enterCodePassView_Title_Enter</source>
        <translation>Enter master password</translation>
    </message>
    <message id="enterCodePassView_Title_Repeat">
        <source>enterCodePassView_Title_Repeat</source>
        <translation>Repeat master password</translation>
    </message>
    <message id="EnterGrandPassView_Footnote">
        <source>EnterGrandPassView_Footnote</source>
        <translation>The master password unlocks the saved PINs of your tokens. It cannot be recovered if you forget it.</translation>
    </message>
    <message id="GrandPassView_Alert_DisableGrandPass_Cancel">
        <source>GrandPassView_Alert_DisableGrandPass_Cancel</source>
        <translation>Keep</translation>
    </message>
    <message id="GrandPassView_Alert_DisableGrandPass_Description">
        <source>GrandPassView_Alert_DisableGrandPass_Description</source>
        <translation>The saved PINs of all tokens will be erased, and you will log in to each token with its PIN.</translation>
    </message>
    <message id="GrandPassView_Alert_DisableGrandPass_Title">
        <source>GrandPassView_Alert_DisableGrandPass_Title</source>
        <translation>Turn off the master password?</translation>
    </message>
    <message id="GrandPassView_Description">
        <source>GrandPassView_Description</source>
        <translation>A master password lets you log in to your tokens without typing their PINs: Keyvane saves each PIN encrypted on this computer.</translation>
    </message>
    <message id="GrandPassView_DisableButton_Label">
        <source>GrandPassView_DisableButton_Label</source>
        <translation>Turn off master password</translation>
    </message>
    <message id="GrandPassView_EditButton_Label">
        <source>GrandPassView_EditButton_Label</source>
        <translation>Change master password</translation>
    </message>
    <message id="GrandPassView_Footnote">
        <source>GrandPassView_Footnote</source>
        <translation>After five wrong attempts the saved PINs are erased.</translation>
    </message>
    <message id="GrandPassView_Protection_Tpm">
        <source>GrandPassView_Protection_Tpm</source>
        <translation>The saved PINs are sealed with a key that this computer's TPM keeps: it cannot be copied off this computer.</translation>
    </message>
    <message id="GrandPassView_Protection_File">
        <source>GrandPassView_Protection_File</source>
        <translation>This computer has no TPM: the saved PINs are sealed with a key file that any program running as you can read.</translation>
    </message>
    <message id="BiometricPrompt_Title">
        <source>BiometricPrompt_Title</source>
        <translation>Touch the fingerprint sensor</translation>
    </message>
    <message id="GrandPassView_Title">
        <source>GrandPassView_Title</source>
        <translation>Master password</translation>
    </message>
    <message id="GrandPassView_UseBiometry_Label">
        <source>GrandPassView_UseBiometry_Label</source>
        <translation>Use biometrics</translation>
    </message>
    <message id="Onboarding_TurnOnButton_Label">
        <source>Onboarding_TurnOnButton_Label</source>
        <translation>Turn on</translation>
    </message>
    <message id="Onboarding_AppFunc_Button_Label">
        <source>Onboarding_AppFunc_Button_Label</source>
        <translation>Turn on the extension</translation>
    </message>
    <message id="Onboarding_AppFunc_Desription">
        <source>Onboarding_AppFunc_Desription</source>
        <translation>Turn on the Keyvane extension so that browsers and programs can create and use passkeys on your token.</translation>
    </message>
    <message id="Onboarding_ContinueButton_Label">
        <source>Onboarding_ContinueButton_Label</source>
        <translation>Continue</translation>
    </message>
    <message id="Onboarding_FastAuth_Description">
        <source>Onboarding_FastAuth_Description</source>
        <translation>Unlock the saved PINs with biometrics instead of typing the master password.</translation>
    </message>
    <message id="Onboarding_FastAuth_Title">
        <source>Onboarding_FastAuth_Title</source>
        <translation>Fast sign-in</translation>
    </message>
    <message id="Onboarding_GrandPassword_Description">
        <source>Onboarding_GrandPassword_Description</source>
        <translation>Set a master password to log in to your tokens without typing their PINs each time.</translation>
    </message>
    <message id="Onboarding_GrandPassword_Title">
        <source>Onboarding_GrandPassword_Title</source>
        <translation>Master password</translation>
    </message>
    <message id="Onboarding_NotNowButton_Label">
        <source>Onboarding_NotNowButton_Label</source>
        <translation>Not now</translation>
    </message>
    <message id="Onboarding_ReadyToGo_AboutAppHint_Description">
        <source>Onboarding_ReadyToGo_AboutAppHint_Description</source>
        <translation>You can find help and contacts in the About Keyvane menu.</translation>
    </message>
    <message id="Onboarding_ReadyToGo_AboutAppHint_Title">
        <source>Onboarding_ReadyToGo_AboutAppHint_Title</source>
        <translation>Need help?</translation>
    </message>
    <message id="Onboarding_ReadyToGo_Button_Label">
        <source>Onboarding_ReadyToGo_Button_Label</source>
        <translation>Start</translation>
    </message>
    <message id="Onboarding_ReadyToGo_Title">
        <source>Onboarding_ReadyToGo_Title</source>
        <translation>All set</translation>
    </message>
    <message id="PasskeyRegistration_Button_Continue">
        <source>PasskeyRegistration_Button_Continue</source>
        <translation>Continue</translation>
    </message>
    <message id="PasskeyRegistration_Wait_OtherRegistration">
        <source>PasskeyRegistration_Wait_OtherRegistration</source>
        <translation>Waiting for another registration on this token to finish…</translation>
    </message>
    <message id="PasskeyRegistration_Wait_KeyGeneration">
        <source>PasskeyRegistration_Wait_KeyGeneration</source>
        <translation>The token is making the new passkey’s key. This can take a few seconds.</translation>
    </message>
    <message id="PasskeysScreen_SearchField_Placeholder">
        <source>PasskeysScreen_SearchField_Placeholder</source>
        <translation>Search</translation>
    </message>
    <message id="AboutDeviceInfo_FreeMemory_Value">
        <source>AboutDeviceInfo_FreeMemory_Value</source>
        <translation>%1 of %2</translation>
    </message>
    <message id="EnterGrandPass_OperationFailed_Error">
        <source>EnterGrandPass_OperationFailed_Error</source>
        <translation>The master password could not be checked. Try again.</translation>
    </message>
    <message id="EnterGrandPass_Title_Error" numerus="yes">
        <source>EnterGrandPass_Title_Error</source>
        <translation>
            <numerusform>Wrong master password. %n attempt left.</numerusform>
            <numerusform>Wrong master password. %n attempts left.</numerusform>
        </translation>
    </message>
    <message id="EnterPinCode_InvalidPinMessage" numerus="yes">
        <source>EnterPinCode_InvalidPinMessage</source>
        <translation>
            <numerusform>Wrong PIN. %n attempt left.</numerusform>
            <numerusform>Wrong PIN. %n attempts left.</numerusform>
        </translation>
    </message>
    <message id="EnterPinCode_InvalidPinMessage_Unknown">
        <source>EnterPinCode_InvalidPinMessage_Unknown</source>
        <translation>Wrong PIN.</translation>
    </message>
    <message id="EnterPinCode_ConnectionMessage">
        <source>EnterPinCode_ConnectionMessage</source>
        <translation>Connected: %1</translation>
    </message>
    <message id="EnterPinCode_Wait_VerifiedLogin">
        <source>EnterPinCode_Wait_VerifiedLogin</source>
        <translation>Logged in. Keyvane is working with the token…</translation>
    </message>
    <message id="VarnelAwait_Description">
        <source>VarnelAwait_Description</source>
        <translation>Connect the token %1</translation>
    </message>
    <message id="VarnelTouchAuthorizationView_Footnote" numerus="yes">
        <source>VarnelTouchAuthorizationView_Footnote</source>
        <translation>
            <numerusform>%n second left</numerusform>
            <numerusform>%n seconds left</numerusform>
        </translation>
    </message>
    <message id="%lld">
        <source>%lld</source>
        <translation>%1</translation>
    </message>
    <message id="Alert_KeysDelete_Title" numerus="yes">
        <source>Alert_KeysDelete_Title</source>
        <translation>
            <numerusform>Delete %n passkey?</numerusform>
            <numerusform>Delete %n passkeys?</numerusform>
        </translation>
    </message>
    <message id="KeysChoose_DeleteButton" numerus="yes">
        <source>KeysChoose_DeleteButton</source>
        <translation>
            <numerusform>Delete (%n)</numerusform>
            <numerusform>Delete (%n)</numerusform>
        </translation>
    </message>
    <message id="PasskeysView_AllCount" numerus="yes">
        <source>PasskeysView_AllCount</source>
        <translation>
            <numerusform>%n passkey</numerusform>
            <numerusform>%n passkeys</numerusform>
        </translation>
    </message>
    <message id="PasskeysView_SelectedCount" numerus="yes">
        <source>PasskeysView_SelectedCount</source>
        <translation>
            <numerusform>, %n selected</numerusform>
            <numerusform>, %n selected</numerusform>
        </translation>
    </message>
    <message id="AboutAppView_Version">
        <source>AboutAppView_Version</source>
        <translation>Version %1</translation>
    </message>
    <message id="ExtensionTurnOn_Confirmation_Title">
        <source>ExtensionTurnOn_Confirmation_Title</source>
        <translation>Answer passkey requests?</translation>
    </message>
    <message id="ExtensionTurnOn_Confirmation_Description">
        <source>ExtensionTurnOn_Confirmation_Description</source>
        <translation>Let Keyvane answer passkey requests from other programs?</translation>
    </message>
    <message id="ExtensionTurnOn_Confirmation_AllowButton_Label">
        <source>ExtensionTurnOn_Confirmation_AllowButton_Label</source>
        <translation>Allow</translation>
    </message>
</context>
</TS>
