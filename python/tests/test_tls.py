"""The package through ser2net's TLS ports (tandor_ser2net of the build): values, and words that name the CA file."""

import os
import subprocess
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

import tandor

from conftest import SERVE_SER2NET
from simulator import Simulator
from test_port import open_failure, tandorctl_says


@pytest.fixture
def tls_urls(start_simulator: Callable[..., Simulator]) -> Iterator[List[str]]:
    """tls:// and rfc2217+tls:// URLs (with ?ca=) of two simulators behind ser2net."""
    if not os.access(SERVE_SER2NET, os.X_OK) or not os.access("/usr/sbin/ser2net", os.X_OK):
        pytest.skip("needs ser2net and the build's tandor_ser2net")
    specs = [f"{kind}:{start_simulator().port}" for kind in ("tls", "rfc2217+tls")]
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    server = subprocess.Popen([SERVE_SER2NET, *specs], stdout=subprocess.PIPE, text=True, env=env)
    assert server.stdout is not None
    try:
        urls = [server.stdout.readline().strip() for _ in specs]
        assert all(urls), "tandor_ser2net printed no URL"
        yield urls
    finally:
        server.terminate()
        server.wait(timeout=10)


def test_reads_and_writes_inside_tls(tls_urls: List[str]) -> None:
    for url in tls_urls:
        with tandor.open(url, 9600) as lamp:
            assert lamp.distance == 8
            lamp.lux_threshold = 65535  # 0xFF both ways
            assert lamp.lux_threshold == 65535
            lamp.lux_threshold = 3000


def test_an_untrusted_server_is_refused_naming_the_ca_file(tls_urls: List[str]) -> None:
    stranger = str(Path(tls_urls[0].split("?ca=")[1]).with_name("stranger.pem"))
    url = tls_urls[1].split("?")[0] + "?ca=" + stranger
    failure = str(open_failure(url))
    assert failure == f"cannot open port {url} at 9600 baud: the server's certificate is not trusted (CA file {stranger})"
    assert failure == tandorctl_says(url)
