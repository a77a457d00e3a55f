#!/usr/bin/env python3
"""The NSIS installer under Wine, in a Wine prefix of its own made afresh: a silent install
(files, marker, Start-menu entry, Uninstall key), the installed app's start (no web view: its
log line and status 101), a silent update that restarts the app, a restart that passes the
arguments after /ARGS on exactly (with a stand-in that records them), /D=, and the silent
uninstall, which removes everything the installer wrote and keeps the user's data.

usage: check_installer.py --installer SETUP --recorder-installer SETUP --tool MARK_INSTALLER
                          --wine WINE_RUN --deno DENO_EXE --preload PRELOAD --prefix DIR
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import unittest

parser = argparse.ArgumentParser()
for option in ("--installer", "--recorder-installer", "--tool", "--wine", "--deno", "--preload", "--prefix"):
    parser.add_argument(option, required=True)
ARGS, rest = parser.parse_known_args()
sys.argv[1:] = rest

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mavlin"
ENV = dict(os.environ, WINEPREFIX=ARGS.prefix)


def wine(*arguments, check=True):
    result = subprocess.run([ARGS.wine, *arguments], env=ENV, capture_output=True, timeout=300)
    if check:
        assert result.returncode == 0, result
    return result


def settle():
    """Waits until every program of the prefix has ended (an uninstaller's copy, a restart)."""
    subprocess.run(["wineserver", "-w"], env=ENV, check=True, timeout=300)


def unix_path(windows_path):
    return subprocess.run(["winepath", "-u", windows_path], env=ENV, capture_output=True, text=True,
                          check=True).stdout.strip()


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], env=ENV, capture_output=True, text=True,
                          check=True).stdout.strip()


def command_line(line):
    """Runs a Windows command line exactly as written (from a batch file; Wine would quote the
    arguments of a Unix command line again)."""
    batch = os.path.join(ARGS.prefix, "drive_c", "command.bat")
    with open(batch, "w", newline="\r\n") as file:
        file.write("@echo off\n" + line + "\n")
    wine("cmd", "/c", "C:\\command.bat")


def registry(key):
    """The values of a registry key ({} when it does not exist)."""
    result = wine("reg", "query", key, check=False)
    values = {}
    for line in result.stdout.decode(errors="replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def read(path, mode="rb"):
    with open(path, mode) as file:
        return file.read()


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.prefix, ignore_errors=True)
        # A server for the whole test, and the prefix made (with its services started) by a
        # first program whose output nobody waits for.
        subprocess.run(["wineserver", "-p"], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([ARGS.wine, "cmd", "/c", "exit"], env=ENV, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        [profile] = [p for p in glob.glob(os.path.join(ARGS.prefix, "drive_c", "users", "*")) if not p.endswith("Public")]
        cls.local = os.path.join(profile, "AppData", "Local")
        cls.folder = os.path.join(cls.local, "Programs", "Mavlin")
        cls.shortcut = os.path.join(profile, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                    "Mavlin.lnk")
        cls.log = os.path.join(cls.local, "js.mavlin", "logs", "Mavlin.log")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=ENV)

    def no_web_view_lines(self):
        if not os.path.exists(self.log):
            return 0
        return read(self.log, "r").count("this build has no web view")

    def check_installed(self, folder):
        self.assertEqual(sorted(os.listdir(folder)), ["deno.exe", "mavlin.exe", "preload.ts", "uninstall.exe"])
        self.assertEqual(read(os.path.join(folder, "deno.exe")), read(ARGS.deno))
        self.assertEqual(read(os.path.join(folder, "preload.ts")), read(ARGS.preload))
        marker = subprocess.run([ARGS.tool, "--read", os.path.join(folder, "mavlin.exe")], capture_output=True, text=True)
        self.assertEqual(marker.stdout, "NSS\n", "the installed app is marked as installed by NSIS")

    def test_install_start_update_and_uninstall(self):
        # Silent install into the user's programs folder.
        wine(ARGS.installer, "/S")
        self.check_installed(self.folder)
        self.assertTrue(os.path.exists(self.shortcut), "no Start-menu entry")
        self.assertIn(b"mavlin.exe", read(self.shortcut).replace(b"\0", b"").lower())
        key = registry(UNINSTALL_KEY)
        install_location = key.get("InstallLocation", "")
        self.assertEqual(os.path.realpath(unix_path(install_location)), os.path.realpath(self.folder))
        self.assertEqual(key.get("DisplayName"), "Mavlin")
        self.assertEqual(key.get("UninstallString"), f'"{install_location}\\uninstall.exe"')
        self.assertEqual(key.get("QuietUninstallString"), f'"{install_location}\\uninstall.exe" /S')
        self.assertIn("DisplayVersion", key)

        # The installed app starts, finds no web view, says so in its log and ends with 101.
        started = wine(os.path.join(self.folder, "mavlin.exe"), check=False)
        self.assertEqual(started.returncode, 101, started)
        self.assertIn(b"this build has no web view", started.stderr)
        self.assertEqual(self.no_web_view_lines(), 1)

        # The update as the updater starts it (silent here): same folder, no new Start-menu
        # entry, the user's data kept, and the app started again.
        os.remove(self.shortcut)
        wine(ARGS.installer, "/S", "/R", "/UPDATE", "/ARGS")
        settle()
        self.check_installed(self.folder)
        self.assertFalse(os.path.exists(self.shortcut), "an update made a Start-menu entry")
        self.assertEqual(self.no_web_view_lines(), 2, "the app was not started again after the update")

        # Silent uninstall: everything the installer wrote goes, the user's data stays.
        wine(os.path.join(self.folder, "uninstall.exe"), "/S")
        settle()
        self.assertFalse(os.path.exists(self.folder), "the install folder is still there")
        self.assertEqual(registry(UNINSTALL_KEY), {})
        self.assertTrue(os.path.exists(self.log), "the uninstaller removed the user's log")

    def test_restart_passes_the_arguments_after_args_and_d_chooses_the_folder(self):
        folder = os.path.join(ARGS.prefix, "drive_c", "Other Place", "Mavlin")
        arguments = ["--open", "a b", "/x", "c\\d e\\", 'say "hi"', "/R"]
        # As the updater quotes them (escape_installer_arg), after /ARGS; /D= last, unquoted.
        quoted = ["--open", '"a b"', '"/x"', '"c\\d e\\\\"', '"say \\"hi\\""', '"/R"']
        command_line(f'"{windows_path(ARGS.recorder_installer)}" /S /R /ARGS {" ".join(quoted)} /D=C:\\Other Place\\Mavlin')
        settle()
        recorded = read(os.path.join(folder, "arguments.txt"), "r").splitlines()
        self.assertTrue(recorded[0].lower().endswith("\\other place\\mavlin\\mavlin.exe"), recorded[0])
        self.assertEqual(recorded[1:], arguments)
        self.assertTrue(os.path.exists(os.path.join(folder, "uninstall.exe")))

        # Without /R nothing is started.
        os.remove(os.path.join(folder, "arguments.txt"))
        wine(ARGS.recorder_installer, "/S", "/UPDATE", "/ARGS", "/R")
        settle()
        self.assertFalse(os.path.exists(os.path.join(folder, "arguments.txt")), "started without /R")

        wine(os.path.join(folder, "uninstall.exe"), "/S")
        settle()
        self.assertFalse(os.path.exists(folder))
        self.assertEqual(registry(UNINSTALL_KEY), {})


if __name__ == "__main__":
    unittest.main(verbosity=2)
