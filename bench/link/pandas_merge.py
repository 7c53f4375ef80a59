"""The same joins as the engine benchmark, through pandas, as a reference figure."""
import sys
import time

import pandas as pd


def frames(n, m):
    base = pd.DataFrame({
        "编号": [f"K{i:08d}" for i in range(n)],
        "姓名": [f"员工{i}" for i in range(n)],
        "金额": [i + 0.25 for i in range(n)],
    })
    rows = [-1 if j % 10 == 9 else (j * 7919) % m for j in range(m)]
    source = pd.DataFrame({
        "编号": [f"X{j:08d}" if r < 0 else f"K{r:08d}" for j, r in enumerate(rows)],
        "部门": [f"部门{j % 50}" for j in range(m)],
        "级别": [float(j % 7) for j in range(m)],
        "姓名": [f"员工{j if r < 0 else r}" for j, r in enumerate(rows)],
    })
    return base, source


def timed(label, fn):
    t, c = time.perf_counter(), time.process_time()
    value = fn()
    print(f"  {label:<38} {(time.perf_counter() - t) * 1000:6.0f} ms  (cpu {(time.process_time() - c) * 1000:.0f} ms)")
    return value


for n in map(int, sys.argv[1:] or ["200000", "1000000"]):
    base, source = frames(n, n)
    print(f"{n:,} × {n:,} rows")
    fields = source[["编号", "部门", "级别"]]
    left = timed("left merge", lambda: base.merge(fields, on="编号", how="left"))
    timed("outer merge", lambda: base.merge(fields, on="编号", how="outer"))
    timed("left merge on two keys", lambda: base.merge(source, on=["编号", "姓名"], how="left"))
    timed("sum of 金额 by 部门 over the left merge", lambda: left.groupby("部门", dropna=False)["金额"].agg(["count", "sum"]))
    print(f"  matched {left['部门'].notna().sum():,}")
