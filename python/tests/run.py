# SPDX-License-Identifier: MIT
"""Runs the module's tests with pytest: run.py BUILD_DIR TOOL [WHY_NOT_BUILT].

Prints "SKIPPED: reason" (ctest's mark of a skipped test) where the module
was not built or pytest, numpy or Pillow are missing.
"""
import importlib.util
import os
import sys


def main():
    build_dir, tool = sys.argv[1], sys.argv[2]
    why_not_built = sys.argv[3] if len(sys.argv) > 3 else ""
    if why_not_built:
        print(f"SKIPPED: the Python module is not built: {why_not_built}")
        return 0
    for module, package in (("pytest", "python3-pytest"), ("numpy", "python3-numpy"),
                            ("PIL", "python3-pil")):
        if importlib.util.find_spec(module) is None:
            print(f"SKIPPED: {module} not found (Debian: {package})")
            return 0
    import pytest

    sys.path.insert(0, build_dir)
    os.environ["PIXSMOOTH_TOOL"] = tool
    os.environ["PYTHONPATH"] = build_dir
    here = os.path.dirname(os.path.abspath(__file__))
    return pytest.main(["-q", "-p", "no:cacheprovider", here])


if __name__ == "__main__":
    sys.exit(main())
