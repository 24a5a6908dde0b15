"""A folder that belongs to another user, for tests of what a program refuses."""
import os


def folder_of_another_user(work):
    """Root owns every folder it makes, so it gives one away (to nobody, 65534) inside WORK;
    anyone else meets the root folder, which it neither owns nor may change."""
    if os.geteuid() != 0:
        return "/"
    folder = os.path.join(work, "theirs")
    os.mkdir(folder, 0o700)
    os.chown(folder, 65534, 65534)
    return folder
