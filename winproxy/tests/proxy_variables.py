"""The proxy variables a test clears, for the Python 2.7 test host (host.py),
the Python 3 docs examples runner and, run as a script (names on one line),
the benchmark: the stand-in's own list, read from proxy_variable_names in
standin/proxy_env.h, and HTTP_PROXY, which the stand-in ignores but tests set."""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "standin",
                      "proxy_env.h")


def read_proxy_variables(header=HEADER):
    with open(header) as f:
        text = f.read()
    listed = re.search(r"proxy_variable_names\[\] = \{([^}]*)\}", text)
    if listed is None:
        raise RuntimeError("%s: no proxy_variable_names list" % header)
    names = re.findall(r'"(\w+)"', listed.group(1))
    return names + ["HTTP_PROXY"]


PROXY_VARIABLES = read_proxy_variables()

if __name__ == "__main__":
    print(" ".join(PROXY_VARIABLES))
