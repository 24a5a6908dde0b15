"""Waiting on a condition in tests that drive a program from outside."""
import time


def wait_for(condition, timeout, step=0.1):
    """Polls CONDITION until it holds (its value) or TIMEOUT seconds pass (None)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None
