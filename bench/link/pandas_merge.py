"""The same left join as the engine benchmark, through pandas merge, as the reference figure."""
import sys
import time

import pandas as pd


def frames(n, m):
    base = pd.DataFrame({
        "编号": [f"K{i:08d}" for i in range(n)],
        "姓名": [f"员工{i}" for i in range(n)],
        "金额": [f"{i}.25" for i in range(n)],
    })
    keys = [f"X{j:08d}" if j % 10 == 9 else f"K{(j * 7919) % m:08d}" for j in range(m)]
    source = pd.DataFrame({"编号": keys, "部门": [f"部门{j % 50}" for j in range(m)], "级别": [j % 7 for j in range(m)]})
    return base, source


for n in map(int, sys.argv[1:] or ["200000", "1000000"]):
    base, source = frames(n, n)
    t, c = time.perf_counter(), time.process_time()
    left = base.merge(source, on="编号", how="left")
    t_left, c_left = time.perf_counter() - t, time.process_time() - c
    t, c = time.perf_counter(), time.process_time()
    base.merge(source, on="编号", how="outer")
    t_full, c_full = time.perf_counter() - t, time.process_time() - c
    print(f"{n:,} × {n:,} rows")
    print(f"  left merge                              {t_left * 1000:6.0f} ms  (cpu {c_left * 1000:.0f} ms; {len(left):,} rows)")
    print(f"  outer merge                             {t_full * 1000:6.0f} ms  (cpu {c_full * 1000:.0f} ms)")
