"""Where the checks that run whole jobs find the XtabML 1.1 DTD: in the
shared folder beside the checkout."""
import os


def find_dtd():
    folder = os.path.dirname(os.path.abspath(__file__))
    for _ in range(7):
        folder = os.path.dirname(folder)
        candidate = os.path.join(folder, "shared", "schemas", "xtabml", "xtabml_v11-check.dtd")
        if os.path.exists(candidate):
            return candidate
    return None
