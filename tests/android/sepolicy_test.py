#!/usr/bin/env python3
"""The device's SELinux fragment (android/sepolicy/) as a device build meets it: expanded by m4
over a small base policy of the platform's own names (tests/android/base/), compiled by
checkpolicy into a binary policy and into CIL, and the CIL by secilc, both compilers checking
the neverallow rules. Then who may write, who may read, the reader's one ioctl command and its
capability, asked of the result with sesearch; and the fragments the rules must refuse, each by
the rule meant. The policy's ioctl number is checked against the driver's header by the C
compiler ($CC, else cc).

usage: sepolicy_test.py SOURCE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None
POLICY_VERSION = "30"

# The order in which the platform's build concatenates a policy's files; FRAGMENT marks where
# the device's .te files go, INTEGRATOR the integrator's own.
BASE_BEFORE = ["global_macros", "te_macros", "security_classes", "initial_sids",
               "access_vectors", "mls", "attributes"]
BASE_TE = ["platform.te"]
BASE_AFTER = ["roles", "users", "initial_sid_contexts"]
# The fragment's files that come before the platform's .te files, in the build's order.
FRAGMENT_BEFORE_TE = ["attributes", "ioctl_defines"]
FRAGMENT_FILES = FRAGMENT_BEFORE_TE + ["device.te", "zoev_device.te", "vantrel_read.te"]

# What an integrator decides: a vendor HAL and a core service report events.
WRITERS = """\
typeattribute hal_test_default zoev_writer;
typeattribute system_server zoev_writer;
"""


def fragment_dir():
    return os.path.join(SOURCE, "android", "sepolicy")


def base_dir():
    return os.path.join(SOURCE, "tests", "android", "base")


def compile_policy(workdir, fragment, extra):
    """Builds the policy from FRAGMENT (name -> path) and the text EXTRA in WORKDIR. Returns
    (checkpolicy's result, secilc's result, the binary policy), each result (status, output)."""
    extra_path = os.path.join(workdir, "integrator.te")
    with open(extra_path, "w", encoding="utf-8") as f:
        f.write(WRITERS + extra)
    inputs = [os.path.join(base_dir(), name) for name in BASE_BEFORE]
    inputs += [fragment[name] for name in FRAGMENT_BEFORE_TE if name in fragment]
    inputs += [os.path.join(base_dir(), name) for name in BASE_TE]
    inputs += [fragment[name] for name in FRAGMENT_FILES if name in fragment
               and name not in FRAGMENT_BEFORE_TE]
    inputs += [extra_path]
    inputs += [os.path.join(base_dir(), name) for name in BASE_AFTER]
    conf = os.path.join(workdir, "policy.conf")
    with open(conf, "w", encoding="utf-8") as f:
        m4 = subprocess.run(["m4", "--fatal-warnings", "-s"] + inputs, stdout=f,
                            stderr=subprocess.PIPE, text=True, check=False)
    if m4.returncode != 0:
        raise AssertionError("m4 failed: " + m4.stderr)

    def run(command):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, check=False)
        return done.returncode, done.stdout

    binary = os.path.join(workdir, "policy.bin")
    checked = run(["checkpolicy", "-M", "-c", POLICY_VERSION, "-o", binary, conf])
    cil = os.path.join(workdir, "policy.cil")
    converted = run(["checkpolicy", "-M", "-C", "-c", POLICY_VERSION, "-o", cil, conf])
    if converted[0] != 0:
        raise AssertionError("checkpolicy -C failed: " + converted[1])
    sepolicy = os.path.join(workdir, "sepolicy")
    secil = run(["secilc", "-m", "-M", "true", "-G", "-c", POLICY_VERSION,
                 "-o", sepolicy, "-f", os.devnull, cil])
    return checked, secil, sepolicy


def refused_by(output, conf, path, rule):
    """Whether checkpolicy's OUTPUT names a neverallow of PATH whose line in CONF, the expanded
    policy, holds RULE. The line within PATH is not compared: m4's line markers inside an
    expanded macro shift it."""
    with open(conf, encoding="utf-8") as f:
        lines = f.read().splitlines()
    pattern = r"neverallow(?:xperm)? on line \d+ of (\S+) \(or line (\d+) of "
    for file, line in re.findall(pattern, output):
        if file == path and rule in lines[int(line) - 1]:
            return True
    return False


def fragment_files():
    return {name: os.path.join(fragment_dir(), name) for name in FRAGMENT_FILES}


def policy_ioctl(name):
    """The number the fragment's ioctl_defines gives the command NAME, as text."""
    with open(os.path.join(fragment_dir(), "ioctl_defines"), encoding="utf-8") as f:
        found = re.findall(rf"(?m)^define\(`{name}', `(0x[0-9a-fA-F]+)'\)$", f.read())
    if len(found) != 1:
        raise AssertionError(f"ioctl_defines defines {name} {len(found)} times")
    return found[0]


# A command another driver answers (TCGETS), which the reader is not to be given.
OTHER_IOCTL = "0x5401"


class Policy(unittest.TestCase):
    """The fragment with the integrator's writers, compiled once, asked with sesearch."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        checked, secil, cls.sepolicy = compile_policy(cls.work, fragment_files(), "")
        cls.results = (checked, secil)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_both_compilers_accept_it(self):
        for name, (status, output) in zip(("checkpolicy", "secilc"), self.results):
            with self.subTest(name):
                self.assertEqual(status, 0, output)

    # (what holds, sesearch's arguments, whether a rule grants it)
    RIGHTS = [
        ("a writer opens the device to write", "-s hal_test_default -t zoev_device -c chr_file -p open,write", True),
        ("a core writer writes", "-s system_server -t zoev_device -c chr_file -p write", True),
        ("a writer does not read", "-s hal_test_default -t zoev_device -c chr_file -p read", False),
        ("a writer does not ask the ring", "-s hal_test_default -t zoev_device -c chr_file -p ioctl", False),
        ("a domain that is no writer does not write", "-s shell -t zoev_device -c chr_file -p write", False),
        ("an app domain does not open the device", "-s untrusted_app -t zoev_device -c chr_file -p open", False),
        ("the reader opens the device to read", "-s vantrel_read -t zoev_device -c chr_file -p open,read", True),
        ("the reader asks the ring", "-s vantrel_read -t zoev_device -c chr_file -p ioctl", True),
        ("the reader asks it with ZOEV_IOC_INFO",
         "--allowxperm -s vantrel_read -t zoev_device -c chr_file -p ioctl -x {info}", True),
        ("the reader asks it nothing else",
         f"--allowxperm -s vantrel_read -t zoev_device -c chr_file -p ioctl -x {OTHER_IOCTL}", False),
        ("a writer has no ioctl command",
         "--allowxperm -s hal_test_default -t zoev_device -c chr_file -p ioctl -x {info}", False),
        ("a core writer has no ioctl command",
         "--allowxperm -s system_server -t zoev_device -c chr_file -p ioctl -x {info}", False),
        ("no ioctl command for a domain that is no writer",
         "--allowxperm -s shell -t zoev_device -c chr_file -p ioctl -x {info}", False),
        ("the reader does not write", "-s vantrel_read -t zoev_device -c chr_file -p write", False),
        ("the reader holds CAP_SYSLOG", "-s vantrel_read -t vantrel_read -c capability2 -p syslog", True),
        ("the reader holds no other capability", "-s vantrel_read -c capability", False),
        ("the reader holds no other capability2", "-s vantrel_read -c capability2 -p wake_alarm,block_suspend,mac_admin", False),
        ("init starts the reader", "-s init -t vantrel_read -c process -p transition", True),
        ("the reader is entered by its executable", "-s vantrel_read -t vantrel_read_exec -c file -p entrypoint", True),
        ("init does not read the device", "-s init -t zoev_device -c chr_file -p read", False),
        ("ueventd labels the node", "-s ueventd -t zoev_device -c chr_file -p relabelto", True),
    ]

    def test_rights(self):
        info = policy_ioctl("ZOEV_IOC_INFO")
        for what, args, granted in self.RIGHTS:
            with self.subTest(what):
                args = args.replace("{info}", info).split()
                kind = [] if args[0].startswith("--") else ["-A"]
                done = subprocess.run(["sesearch"] + kind + args + [self.sepolicy],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      text=True, check=True)
                rules = [line for line in done.stdout.splitlines()
                         if line.startswith(("allow ", "allowxperm "))]
                self.assertEqual(bool(rules), granted, done.stdout or "no rule")

    def test_the_reader_has_the_one_ioctl_command(self):
        # sesearch -x matches a rule holding the command among others: the whole rule is read
        # here, so that a range given in place of the command fails.
        done = subprocess.run(["sesearch", "--allowxperm", "-t", "zoev_device", self.sepolicy],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              check=True)
        rules = [line for line in done.stdout.splitlines() if line.startswith("allowxperm ")]
        number = int(policy_ioctl("ZOEV_IOC_INFO"), 16)
        expected = f"allowxperm vantrel_read zoev_device:chr_file ioctl {number:#x};"
        self.assertEqual(rules, [expected], done.stdout)

    def test_the_ioctl_number_is_the_headers(self):
        # SELinux compares an ioctl command's low 16 bits, its type and number: the policy's
        # number must be those of the command the driver answers, and the command must be
        # one, not a family of the type.
        number = policy_ioctl("ZOEV_IOC_INFO")
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "ioctl.c")
            with open(source, "w", encoding="utf-8") as f:
                f.write("#include <vantrel/zoev.h>\n"
                        f"_Static_assert((ZOEV_IOC_INFO & 0xffff) == {number},\n"
                        "               \"the policy's ZOEV_IOC_INFO is not the header's\");\n"
                        f"_Static_assert(_IOC_TYPE(ZOEV_IOC_INFO) == ZOEV_IOC_MAGIC, \"type\");\n")
            compiler = os.environ.get("CC") or "cc"
            done = subprocess.run([compiler, "-fsyntax-only", "-std=c11",
                                   "-I", os.path.join(SOURCE, "kernel", "include"), source],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  check=False)
            self.assertEqual(done.returncode, 0, f"{compiler}, {number}: {done.stdout}")

    def test_the_node_type_is_a_device_type(self):
        # ueventd relabels only dev_type nodes.
        done = subprocess.run(["seinfo", "-x", "-t", "zoev_device", self.sepolicy],
                              stdout=subprocess.PIPE, text=True, check=True)
        self.assertRegex(done.stdout, r"type zoev_device, (\w+, )*dev_type[,;]")

    def test_file_contexts_name_the_policy_types(self):
        # (path, type): the node and the reader's executable.
        expected = [("/dev/zoev", "zoev_device"), ("/vendor/bin/vantrel-read", "vantrel_read_exec")]
        contexts = {}
        with open(os.path.join(fragment_dir(), "file_contexts"), encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    path, context = line.split()
                    contexts[path] = context
        self.assertEqual(sorted(contexts), sorted(path for path, _ in expected))
        for path, type_name in expected:
            with self.subTest(path):
                self.assertEqual(contexts[path], f"u:object_r:{type_name}:s0")
                done = subprocess.run(["seinfo", "-t", type_name, self.sepolicy],
                                      stdout=subprocess.PIPE, text=True, check=True)
                self.assertIn(type_name, done.stdout.split())


def generic_type(files, workdir):
    """The fragment as it would read with the node labelled with the generic type: no type of its
    own, its rules on device."""
    out = {}
    for name, path in files.items():
        if name == "device.te":
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        out[name] = os.path.join(workdir, name)
        with open(out[name], "w", encoding="utf-8") as f:
            f.write(re.sub(r"\bzoev_device\b", "device", text))
    return out


class Refusals(unittest.TestCase):
    """Fragments the build must refuse, each with the neverallow that refuses it named by both
    compilers; and the ones it must let through, so that a refusal is not a broken build."""

    # (the file, the rule as m4 expands it)
    READ = ("zoev_device.te", "neverallow { domain -vantrel_read } zoev_device:chr_file")
    APP_WRITE = ("zoev_device.te", "neverallow { appdomain -zoev_app_writer } zoev_device:")
    READER_CAPABILITY = ("vantrel_read.te", "vantrel_read self:{ capability cap_userns } *;")
    READER_CAPABILITY2 = ("vantrel_read.te", "self:{ capability2 cap2_userns } ~syslog;")
    READER_IOCTL = ("vantrel_read.te", "neverallowxperm vantrel_read zoev_device:chr_file ioctl")
    GENERIC = ("base/platform.te", "neverallow domain device:chr_file { open read write };")

    # (what, the integrator's text, whether to label the node with the generic type, the rule
    # that must refuse it or None)
    CASES = [
        ("an app domain reading", "allow untrusted_app zoev_device:chr_file r_file_perms;\n",
         False, READ),
        ("an app domain writing without the integrator's word",
         "typeattribute untrusted_app zoev_writer;\n", False, APP_WRITE),
        ("a second reader", "type log_collector, domain;\n"
         "allow log_collector zoev_device:chr_file r_file_perms;\n"
         "allow log_collector self:global_capability2_class_set syslog;\n", False, READ),
        ("a writer asking the ring", "allow zoev_writer zoev_device:chr_file ioctl;\n", False, READ),
        ("a writer given the ioctl command", "allow zoev_writer zoev_device:chr_file ioctl;\n"
         "allowxperm zoev_writer zoev_device:chr_file ioctl ZOEV_IOC_INFO;\n", False, READ),
        ("the reader given another ioctl command",
         f"allowxperm vantrel_read zoev_device:chr_file ioctl {OTHER_IOCTL};\n", False,
         READER_IOCTL),
        ("the reader given every ioctl command",
         "allowxperm vantrel_read zoev_device:chr_file ioctl { 0x0000-0xffff };\n", False,
         READER_IOCTL),
        ("the reader with another capability",
         "allow vantrel_read self:global_capability_class_set dac_override;\n", False,
         READER_CAPABILITY),
        ("the reader with a second capability2",
         "allow vantrel_read self:global_capability2_class_set block_suspend;\n", False,
         READER_CAPABILITY2),
        ("the node labelled with the generic type", "", True, GENERIC),
        ("an app domain the integrator names an app writer",
         "typeattribute platform_app zoev_writer;\ntypeattribute platform_app zoev_app_writer;\n",
         False, None),
        ("a second writer", "typeattribute shell zoev_writer;\n", False, None),
    ]

    def test_cases(self):
        for what, extra, generic, rule in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                files = fragment_files()
                if generic:
                    files = generic_type(files, work)
                checked, secil, _ = compile_policy(work, files, extra)
                if rule is None:
                    self.assertEqual(checked[0], 0, checked[1])
                    self.assertEqual(secil[0], 0, secil[1])
                    continue
                rule_file, rule_text = rule
                if rule_file.startswith("base/"):
                    path = os.path.join(base_dir(), rule_file[len("base/"):])
                else:
                    path = files[rule_file]
                self.assertNotEqual(checked[0], 0, "checkpolicy accepted it")
                conf = os.path.join(work, "policy.conf")
                self.assertTrue(refused_by(checked[1], conf, path, rule_text), checked[1])
                self.assertNotEqual(secil[0], 0, "secilc accepted it")
                self.assertRegex(secil[1],
                                 rf"neverallowx? check failed at \S+ from {re.escape(path)}:")


class DeviceFiles(unittest.TestCase):
    """The ueventd and init lines against the driver they serve."""

    def read(self, *parts):
        with open(os.path.join(SOURCE, *parts), encoding="utf-8") as f:
            return f.read()

    def test_ueventd_makes_the_node_write_only_for_others(self):
        lines = [line.split() for line in self.read("android", "ueventd.rc").splitlines()
                 if line.strip() and not line.startswith("#")]
        self.assertEqual(lines, [["/dev/zoev", "0622", "root", "root"]])

    def test_ueventd_narrows_the_drivers_mode(self):
        # The driver makes its node with a mode of its own, which ueventd replaces: ueventd may
        # take rights away (reading is the owner's alone) but must leave every writer the driver
        # lets write.
        driver = self.read("kernel", "zoev.c")
        found = re.findall(r"(?s)static struct miscdevice zoev_misc = \{.*?\.mode = (0[0-7]+),",
                           driver)
        self.assertEqual(len(found), 1, "the driver's misc device has no mode")
        driver_mode = int(found[0], 8)
        lines = [line.split() for line in self.read("android", "ueventd.rc").splitlines()
                 if line.strip() and not line.startswith("#")]
        mode = int(lines[0][1], 8)
        write = 0o222
        self.assertEqual(mode & ~driver_mode, 0, f"{mode:o} grants what {driver_mode:o} does not")
        self.assertEqual(mode & write, driver_mode & write, f"{mode:o} against {driver_mode:o}")
        self.assertEqual(mode & 0o444, 0o400, f"{mode:o}: only the owner reads")

    def test_init_names_every_module_parameter(self):
        # A parameter the line does not set is one the comment says keeps its default.
        rc = self.read("android", "init.zoev.rc")
        comment = " ".join(line for line in rc.splitlines() if line.startswith("#"))
        line = [line for line in rc.splitlines() if "modprobe" in line and not line.startswith("#")]
        params = re.findall(r"\bmodule_param(?:_cb)?\((\w+),", self.read("kernel", "zoev.c"))
        self.assertIn("uid_share", params)
        for name in params:
            with self.subTest(name):
                self.assertTrue(re.search(rf"\b{name}=", line[0])
                                or re.search(rf"\b{name}\b.*\bdefault", comment), rc)
        # The default the comment gives the largest record is the driver's.
        said = re.findall(r"max_record, keeps its default: (\d+) bytes, or a quarter of the ring",
                          comment)
        driver = re.findall(r"(?m)^#define ZOEV_MAX_RECORD_DEFAULT\s+(\d+)$",
                            self.read("kernel", "zoev.c"))
        self.assertEqual(said, driver, comment)

    def test_init_loads_the_module_with_the_module_defaults(self):
        rc = self.read("android", "init.zoev.rc")
        driver = self.read("kernel", "zoev.c")
        loads = re.findall(r"(?m)^\s+exec u:r:vendor_modprobe:s0 -- /vendor/bin/modprobe "
                           r"-d /vendor/lib/modules zoev(.*)$", rc)
        self.assertEqual(len(loads), 1, rc)
        params = re.findall(r"(\w+)=\$\{ro\.vendor\.zoev\.(\w+):-(\d+)\}", loads[0])
        self.assertTrue(params, loads[0])
        self.assertEqual(len(params), len(loads[0].split()), loads[0])
        for name, prop, default in params:
            with self.subTest(name):
                self.assertEqual(name, prop)
                # The property unset must leave the module as it loads with nothing given.
                self.assertRegex(driver, rf"static unsigned int {name} = {default};")
                self.assertIn(f"module_param({name}, uint, 0444);", driver)


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv[1])
    missing = [tool for tool in ("m4", "checkpolicy", "secilc", "sesearch", "seinfo")
               if shutil.which(tool) is None]
    if missing:
        sys.exit(f"{' '.join(missing)} missing: scripts/install-deps")
    unittest.main(argv=sys.argv[:1], verbosity=1)
