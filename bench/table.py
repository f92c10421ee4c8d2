"""Prints rows of cells as an aligned plain-text table, shared by the benchmark scripts."""


def print_table(header, rows, numeric):
    """Left-aligns text columns and right-aligns the columns whose index is in `numeric`."""
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]

    def line(cells):
        return "  ".join(str(c).rjust(w) if i in numeric else str(c).ljust(w)
                         for i, (c, w) in enumerate(zip(cells, widths))).rstrip()

    print(line(header))
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print(line(row))
