#!/usr/bin/python3
"""Drives the running dialog through the AT-SPI accessibility bus, as a
screen reader does: finds it, reads every control, presses the buttons by
their accessible actions and checks that what the status line and the shot
results show reaches the bus, with a change event for each new text.

Run by run_atspi_test.sh inside its own X server and D-Bus session."""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# get_text_iface and get_action_iface are the calls Debian 12's binding has.
warnings.simplefilter("ignore", DeprecationWarning)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def find_app(name, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                return app
        time.sleep(0.2)
    return None


def nodes(root):
    out = []

    def walk(node):
        try:
            out.append(node)
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    walk(child)
        except GLib.Error:
            pass

    walk(root)
    return out


def text_of(node):
    iface = node.get_text_iface()
    return iface.get_text(0, iface.get_character_count()) if iface else ""


def by(root, role, name=None, description=None, description_start=None):
    for n in nodes(root):
        if n.get_role_name() != role:
            continue
        if name is not None and n.get_name() != name:
            continue
        if description is not None and n.get_description() != description:
            continue
        if description_start is not None and not n.get_description().startswith(description_start):
            continue
        return n
    return None


LIMITS = {"图像质量": 55.0, "比对质量": 0.97, "压缩质量": 0.68}


def expected_verdicts(text):
    """What the description adds for a result text under the opening limits:
    each line below its limit "低于门限", at or above it "达到门限"."""
    words = []
    for line in text.split("\n"):
        label, _, value = line.partition(":")
        if label in LIMITS and value:
            words.append(label + ("低于门限" if float(value) < LIMITS[label] else "达到门限"))
    return ", ".join(words)


def press(button):
    action = button.get_action_iface()
    check(action is not None and action.get_n_actions() > 0, f"{button.get_name()}: no action to press")
    action.do_action(0)


def wait_for(condition, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        pump()
        if condition():
            return True
        time.sleep(0.1)
    return False


announced = []


def on_name_change(event):
    try:
        announced.append((event.source.get_description(), event.source.get_name()))
    except GLib.Error:
        pass


described = []


def on_description_change(event):
    try:
        described.append(event.source.get_description())
    except GLib.Error:
        pass


context = GLib.MainContext.default()


def pump():
    while context.iteration(False):
        pass


def main():
    app = find_app(sys.argv[1])
    if app is None:
        print("FAIL: the program never appeared on the accessibility bus")
        return 3
    listener = Atspi.EventListener.new(on_name_change)
    listener.register("object:property-change:accessible-name")
    described_listener = Atspi.EventListener.new(on_description_change)
    described_listener.register("object:property-change:accessible-description")

    dialog = by(app, "dialog", "VessikMoltra功能测试程序")
    check(dialog is not None, "the main dialog is not on the bus")
    if dialog is None:
        return 1

    # Every control a sighted operator sees has something to read.
    for n in nodes(dialog)[1:]:
        role = n.get_role_name()
        if role in ("push button", "panel", "frame", "text"):
            check(bool(n.get_name()), f"a {role} has no accessible name")
        if role == "label":
            check(bool(n.get_name()) or bool(n.get_description()), "a label has neither name nor description")

    status = by(dialog, "label", description="状态")
    check(status is not None, "the status line is not found by its description 状态")
    check(status is not None and status.get_name() == "欢迎使用二代证指纹测试程序!",
          f"status line reads {status.get_name() if status else None!r} at start")

    # The scanner fails the first initialisation with -2 (run_atspi_test.sh):
    # the specified text, and the library's own words as the description.
    press(by(dialog, "push button", "初始化采集器"))
    check(wait_for(lambda: status.get_name() == "初始化采集器失败!--:-2"),
          f"after a failed 初始化采集器 the status line reads {status.get_name()!r}")
    check(wait_for(lambda: status.get_description().startswith("状态: -2: ")),
          f"the failed status line's description is {status.get_description()!r}")
    check(wait_for(lambda: any(d.startswith("状态: -2: ") for d in described)),
          "no description-change event announced the library's words")

    press(by(dialog, "push button", "初始化采集器"))
    check(wait_for(lambda: status.get_name().startswith("设备信息:")),
          f"after 初始化采集器 the status line reads {status.get_name()!r}")
    check(wait_for(lambda: ("状态", status.get_name()) in announced),
          "no name-change event announced the new status text")
    preview = by(dialog, "text", "预览图像质量")
    check(preview is not None and wait_for(lambda: text_of(preview).startswith("图像质量:")),
          f"the preview quality reads {text_of(preview) if preview else None!r}")

    capture = by(dialog, "push button", "采集一幅图像")
    for _ in range(3):
        press(capture)
        time.sleep(0.3)
    check(wait_for(lambda: status.get_description() == "状态"),
          f"after a successful press the status description is {status.get_description()!r}")
    results = [by(dialog, "label", description_start=f"图像{i}结果") for i in (1, 2, 3)]
    check(all(r is not None for r in results), "a shot result text is not found by its description")
    if all(r is not None for r in results):
        check(wait_for(lambda: all("比对质量:" in r.get_name() for r in results)),
              f"shot results read {[r.get_name() for r in results]!r}")
        check(sum("压缩质量:" in r.get_name() for r in results) == 1,
              "exactly one shot result carries the compression score")
        check(wait_for(lambda: any(d.startswith("图像1结果") and "比对质量:" in n for d, n in announced)),
              "no name-change event announced the first shot's result")
        # Each line's verdict against the limits, in the reader's words.
        for i, r in enumerate(results, 1):
            want = f"图像{i}结果: " + expected_verdicts(r.get_name())
            check(wait_for(lambda: r.get_description() == want),
                  f"shot {i} ({r.get_name()!r}) is described as {r.get_description()!r}, not {want!r}")

    print(f"read {len(nodes(dialog)) - 1} controls; status line: {status.get_name() if status else None!r}; "
          f"{len(announced)} name changes announced; shot 1: {results[0].get_name() if results[0] else None!r}")
    press(by(dialog, "push button", "退出"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
