#!/usr/bin/python3
"""Runs Debian's mini-soong on ./Android.bp, with the properties it would skip translated.

mini-soong builds the host variant of a flat Android.bp but ignores some properties that the
platform file needs and Soong honours. Rather than weaken the committed file, the translation
happens here, at the level of the parsed properties:

  cpp_std: "X"          ->  cppflags "-std=X"    (mini-soong compiles C++ as C++11)
  version_script: "F"   ->  ldflags "-Wl,--version-script,F"
  -Werror in cflags     ->  kept                 (mini-soong drops it from every module)
  cc_library_shared     ->  ldflags "-Wl,--no-undefined", Soong's default for shared libraries

mini-soong also prints no variables for a cc_binary (its list of names is empty whenever the
module is a binary), so the link line would carry no sources or flags: the names a library's
variables have are printed for binaries too.

Everything else mini-soong skips (cc_test, host_supported, target: {...}, require_root,
test_suites, export_shared_lib_headers, vendor, vendor_available) stays skipped. Arguments are mini-soong's own.
"""

import sys

from mini_soong import builders
from mini_soong.builders import cc
from mini_soong.main import run


def translated(build, shared):
    def build_translated(**props):
        if "cpp_std" in props:
            props["cppflags"] = props.get("cppflags", []) + ["-std=" + props.pop("cpp_std")]
        ldflags = []
        if "version_script" in props:
            ldflags.append("-Wl,--version-script," + props.pop("version_script"))
        if shared and not props.get("allow_undefined_symbols", False):
            ldflags.append("-Wl,--no-undefined")
        if ldflags:
            props["ldflags"] = props.get("ldflags", []) + ldflags
        return build(**props)

    return build_translated


def print_binary_vars(print_vars):
    names = ["cxxflags", "cflags", "ldflags", "ldlibs", "srcs"]

    def print_vars_of_binaries(target, kv, wanted):
        print_vars(target, kv, wanted or names)

    return print_vars_of_binaries


cc.print_vars = print_binary_vars(cc.print_vars)
cc.flag_blacklist.remove("-Werror")
for name, build in list(builders.methods.items()):
    builders.methods[name] = translated(build, shared=name.endswith("_shared"))

sys.exit(run())
