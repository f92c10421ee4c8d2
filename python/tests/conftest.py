"""Paths the tests share: the repository, its networks and the command line
built beside the module (ZORBIN_BINARY, which the test suite sets)."""

import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
NETWORKS = pathlib.Path(__file__).resolve().parent / "networks"
SPRINKLER = ROOT / "examples" / "sprinkler.bif"


@pytest.fixture(scope="session")
def binary():
    path = os.environ.get("ZORBIN_BINARY", str(ROOT / "build" / "zorbin"))
    if not os.access(path, os.X_OK):
        pytest.skip(f"no zorbin binary at {path} (ZORBIN_BINARY)")
    return path
