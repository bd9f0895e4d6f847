# SPDX-License-Identifier: Apache-2.0
"""What the options of section "service" change about the daemon's work."""
import re

import pytest

from bench import DEVICE
from hawkbit_server import Drop, Status
from powerline_network import NEW, OLD, SERIAL, WITHOUT_SERIAL, PowerlineNetwork
from release import LOADER, PARTITION, Release, closing_report, failure, let_it_poll_again

COUNTED_RUN = "echo run >>/etc/installed/runs\n"


def configure(bench, **options):
    for name, value in options.items():
        bench.configure(f"service.{name}", value)


def test_value_that_cannot_be_understood_is_named_and_left_out(bench):
    configure(bench, chunk_order="age", log_repeats="2", bootloader_label="")
    daemon = bench.start()

    bench.wait_for_exchanges("base", 1)

    lines = [line for line in daemon.log.splitlines() if "event=bad_option" in line]
    assert [line.partition("event=")[2] for line in lines] == [
        "bad_option option=chunk_order value=age expected=one of server, name",
        "bad_option option=log_repeats value=2 expected="
        "1, on, true, yes, enabled or 0, off, false, no, disabled"]


@pytest.mark.parametrize("order, expected", [("server", ["two", "one"]), ("name", ["one", "two"])])
def test_scripts_are_run_in_the_configured_order(bench, order, expected):
    configure(bench, chunk_order=order)
    action = bench.assign(bench.script("two", "echo two >>/tmp/order"), bench.script("one", "echo one >>/tmp/order"))
    bench.start()

    bench.wait_for_end(action)

    assert action.status is Status.FINISHED
    assert (bench.gateway.tmp / "order").read_text().split() == expected


def answers_of_a_waiting_agent(bench):
    """What the guards said over several polls."""
    configure(bench, automatic_update="0")
    bench.assign(bench.script("one", "echo fine"), type="soft")
    daemon = bench.start()
    disabled = "INFO .*event=is_automatic_update_disabled status=1$"

    daemon.wait_for_line(disabled)
    bench.gateway.bus.call("force_poll")
    polls = len(bench.exchanges("deploymentBase"))
    bench.wait_for_exchanges("deploymentBase", polls + 1)
    bases = len(bench.exchanges("base"))
    bench.gateway.bus.call("force_poll")
    bench.wait_for_exchanges("base", bases + 1)

    return re.findall(r"INFO \S+ (is_\w+: event=\w+ \w+=\d)$", daemon.log, re.M)


@pytest.mark.differs("repeats")
def test_waiting_agent_says_each_time_why_it_waits(bench):
    answers = answers_of_a_waiting_agent(bench)

    assert len(answers) > len(set(answers))


def test_waiting_agent_says_once_why_it_waits(bench):
    configure(bench, log_repeats="0")

    answers = answers_of_a_waiting_agent(bench)

    assert "is_automatic_update_disabled: event=is_automatic_update_disabled status=1" in answers
    assert len(answers) == len(set(answers))


@pytest.mark.parametrize("label, status", [(PARTITION, Status.FINISHED), ("u-boot", Status.ERROR)])
def test_boot_loader_is_written_to_the_partition_with_the_label_only(bench, label, status):
    configure(bench, bootloader_label=label)
    release = Release(bench, ["bl"])
    (bench.gateway.run_dir / "mtd" / PARTITION / "name").write_text(f"{PARTITION}\n")
    before = release.flash.read_bytes()
    action = release.assign()
    bench.start("--bootloader-mtd", PARTITION)

    bench.wait_for_end(action)

    assert action.status is status
    if status is Status.FINISHED:
        release.assert_installed()
    else:
        assert closing_report(bench)[3] == [
            "Flash partition has another label than configured",
            f"filename: /dev/{PARTITION}\nexpected_label: u-boot\nfound_label: {PARTITION}", "bl:loader:7"]
        assert bench.gateway.calls() == []
        assert release.flash.read_bytes() == before != LOADER


def test_ids_of_adapters_begin_with_that_of_the_gateway(bench):
    configure(bench, adapter_ids="prefixed")
    network = PowerlineNetwork(bench)
    network.add_with_serial()
    without = network.add_without_serial()
    ids = [f"{DEVICE}-{SERIAL}", f"{DEVICE}-{WITHOUT_SERIAL}"]
    action = bench.server.assign(ids[0], [network.image(NEW)])
    network.start()
    network.wait_for_agents(DEVICE, *ids)

    bench.wait_for_end(action)
    without.unplug()
    network.wait_for_agents(DEVICE, ids[0])

    assert action.status is Status.FINISHED
    assert {each.target for each in bench.exchanges("configData")} == {DEVICE, *ids}


@pytest.mark.differs("adapter-ids")
def test_failed_pass_is_a_warning_and_the_next_one_finds_the_adapters(bench):
    configure(bench, discovery_errors="log")
    network = PowerlineNetwork(bench)
    network.add_with_serial()
    network.line.configure(password="wrong")
    daemon = network.start()

    daemon.wait_for_line("WARNING .* tick: event=discovery_failed what=")
    network.line.configure()
    network.wait_for_agents(DEVICE, SERIAL)

    assert daemon.is_running()
    assert network.line.password not in daemon.log


@pytest.mark.differs("adapter-ids")
def test_password_with_special_characters_works_when_it_is_quoted(bench):
    configure(bench, tool_quoting="1")
    network = PowerlineNetwork(bench, password="a b&c;$d")
    adapter = network.add_with_serial()
    action = bench.server.assign(SERIAL, [network.image(NEW)])
    network.start()

    bench.wait_for_end(action)

    assert action.status is Status.FINISHED
    assert adapter.firmware == NEW
    assert network.line.password not in str(network.reports(SERIAL))


@pytest.mark.differs("quoting", "failed-passes")
def test_password_with_special_characters_does_not_work_unquoted(bench):
    network = PowerlineNetwork(bench, password="a b&c;$d")
    adapter = network.add_with_serial()
    daemon = network.start()

    assert daemon.wait() == 1
    assert adapter.firmware == OLD


def runs(bench):
    return bench.gateway.installed_files.get("runs", b"").count(b"run")


@pytest.mark.parametrize("strict, expected", [
    pytest.param("0", 0, marks=pytest.mark.differs("kept-reports")),
    # The kept report may happen to be sent again soon enough.
    pytest.param("1", 1, marks=pytest.mark.differs("kept-reports", sometimes=True)),
])
def test_script_that_never_ran_is_run_after_its_start_was_reported(bench, strict, expected):
    configure(bench, strict_resume=strict)
    bench.server.order("feedback", Drop(processed=True), first=1)
    action = bench.assign(bench.script("one", COUNTED_RUN))
    bench.supervise()

    bench.wait_for_end(action)
    let_it_poll_again(bench)

    assert action.status is Status.FINISHED
    assert runs(bench) == expected
    assert bench.option("begun_installation") is None


def test_script_that_ends_the_daemon_is_run_once(bench):
    configure(bench, strict_resume="1")
    action = bench.assign(bench.script("one", COUNTED_RUN + "kill -9 $PPID\n"))
    supervisor = bench.supervise()

    bench.wait_for_end(action)
    let_it_poll_again(bench)

    assert action.status is Status.FINISHED
    assert len(supervisor.daemons) == 2
    assert runs(bench) == 1
    assert bench.option("begun_installation") is None


def test_firmware_is_believed_after_the_reboot_with_the_record(bench):
    configure(bench, strict_resume="1")
    release = Release(bench, ["os"])
    action = release.assign()
    supervisor = release.supervise()

    bench.wait_for_end(action)
    let_it_poll_again(bench)

    assert action.status is Status.FINISHED
    assert supervisor.reboots == 1
    assert len(bench.gateway.calls("sysupgrade")) == 1
    assert bench.option("begun_installation") is None


@pytest.mark.parametrize("options, calls", [
    ({"strict_records": "0"}, 2),
    ({"strict_records": "1"}, 3),
    pytest.param({}, 2, marks=pytest.mark.differs("withdrawn-versions")),
])
def test_version_from_before_a_failure_is_really_installed(bench, options, calls):
    configure(bench, **options)
    before, after = (bench.module("zw", "radio", version, {"zw.bin": b"radio " + version.encode()})
                     for version in ("6", "7"))
    bench.gateway.tell("zwprogrammer", exit=3, first=2)
    bench.start()
    bench.wait_until(lambda: "zephran" in bench.gateway.bus.objects(), "the daemon on the bus")

    for module, status in ((before, Status.FINISHED), (after, Status.ERROR), (before, Status.FINISHED)):
        action = bench.assign(module)
        bench.gateway.bus.call("force_poll")
        bench.wait_for_end(action)
        assert action.status is status

    assert len(bench.gateway.calls("zwprogrammer")) == calls
    assert bench.option("version_zw") == "6"


def test_tool_that_hangs_fails_the_installation(bench):
    configure(bench, tool_limit="2")
    action = Release(bench, ["opkg"]).assign()
    bench.gateway.tell("opkg", output="so far, so good\n", hang=True)
    daemon = bench.start()

    details = failure(bench, action, "opkg", "Program terminated abnormally")

    assert "program_output: so far, so good" in details
    assert daemon.is_running()


def test_service_that_a_package_leaves_running_does_not_hold_the_daemon(bench):
    configure(bench, tool_limit="500")
    action = Release(bench, ["opkg"]).assign()
    bench.gateway.tool("opkg", "#!/bin/sh\necho installed\nsleep 500 &\n")
    bench.start()

    bench.wait_for_end(action)

    assert action.status is Status.FINISHED
    assert any("installed\n" in details for _, _, _, details in bench.reports())


def test_firmware_tool_may_hand_over_in_another_way(bench):
    configure(bench, upgrade_handover="any")
    release = Release(bench, ["os"])
    bench.gateway.tool("sysupgrade", """#!/bin/sh
echo Commencing upgrade >&2
(sleep 2; head -n 1 "$1" >/etc/nevra-version; : >"$GATEWAY_LOG/reboot") >/dev/null 2>&1 &
exit 246
""")
    action = release.assign()
    supervisor = release.supervise()

    bench.wait_for_end(action)

    assert action.status is Status.FINISHED
    assert supervisor.reboots == 1
    assert bench.option("version_os") == bench.gateway.firmware


@pytest.mark.differs("adapter-ids")
@pytest.mark.parametrize("quoting", ["0", "1"])
def test_password_is_not_logged(bench, quoting):
    configure(bench, log_secrets="0", tool_quoting=quoting)
    network = PowerlineNetwork(bench)
    network.add_with_serial()
    action = bench.server.assign(SERIAL, [network.image(NEW)])
    daemon = network.start(level="DEBUG")

    bench.wait_for_end(action)

    daemon.wait_for_line(r"event=start_installation ghn_interface=br-lan ghn_password=\*\*\* ghn_mac=")
    daemon.wait_for_line(r"event=executing command=configlayer -i '?br-lan'? -w \*\*\* -m ")
    assert action.status is Status.FINISHED
    assert network.line.password not in daemon.log


@pytest.mark.parametrize("log_secrets", ["0", "1"])
def test_trace_shows_credentials_only_by_default(bench, log_secrets):
    configure(bench, log_secrets=log_secrets)
    daemon = bench.start(level="DEBUG", env={"https_proxy": "http://me:pass-word@localhost:1"})

    daemon.wait_for_line("WARNING .*event=backoff")

    assert ("pass-word" in daemon.log) == (log_secrets == "1")
