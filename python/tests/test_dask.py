"""zorbin.dask on a cluster of two worker processes on the loopback
address: the answers are Model.batch's, row for row, and each worker
prepares the model once however many partitions it answers."""

import pandas
import pytest

import zorbin
from conftest import NETWORKS

dask_dataframe = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
import zorbin.dask  # noqa: E402  (after the skips)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


def test_partitions_answer_as_the_batch_preparing_once_per_worker(client):
    path = NETWORKS / "crw.bif"
    network = zorbin.read(path)
    rows = pandas.DataFrame({"C": ["c0", None, "c1", None] * 25, "W": ["w1", "w0", None, [0.3, 0.7]] * 25},
                            index=range(1000, 1100))
    expected = network.prepare("mar", variables=["R"], observed=["C", "W"]).batch(rows).drop(columns="row")
    frame = dask_dataframe.from_pandas(rows, npartitions=8)
    for shipped in [str(path), path.read_bytes(), network]:
        found = zorbin.dask.batch(frame, shipped, query="mar", variables=["R"]).compute()
        pandas.testing.assert_frame_equal(found, expected, check_exact=False, rtol=1e-15)
    # Three ways of shipping the same network, two of them one key: per
    # worker, at most the path's model and the bytes' model were prepared.
    preparations = client.run(lambda: zorbin.dask._prepared.cache_info().misses)
    assert len(preparations) == 2
    assert all(count <= 2 for count in preparations.values())
    assert sum(preparations.values()) >= 2


def test_a_fault_reaches_the_caller(client):
    frame = dask_dataframe.from_pandas(pandas.DataFrame({"C": ["c0", "c9"]}), npartitions=1)
    with pytest.raises(ValueError, match="row 2, column 'C'"):
        zorbin.dask.batch(frame, NETWORKS / "crw.bif", query="pr").compute()
    with pytest.raises(TypeError, match="a path, bytes or a zorbin.Network"):
        zorbin.dask.batch(frame, 42)
