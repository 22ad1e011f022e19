"""The Python example of a release's README.txt, run as it stands by Python 2.7
on the module and declarations that pip installed from the wheel
(WINPROXY_MODULE_DIR) with the real cffi (WINPROXY_PYDEPS_DIR, and in the
Windows mode WINPROXY_BACKEND_DIR, which run_windows.py sets):

    test_release_readme.py README.txt

The example is the block of lines indented by two spaces after "Then:"."""
import os
import subprocess
import sys
import unittest

README = None


def example(text):
    lines = text.split("\n")
    start = [i for i, line in enumerate(lines) if line.endswith("Then:")][0] + 1
    block = []
    for line in lines[start:]:
        if not line.startswith("  "):
            break
        block.append(line[2:])
    return "\n".join(block) + "\n"


class ReadmeExample(unittest.TestCase):
    def test_runs_and_publishes_the_constants(self):
        with open(README) as f:
            code = example(f.read())
        self.assertIn("native._cffi_setup(", code)
        environment = dict(os.environ)
        environment["PYTHONPATH"] = os.pathsep.join(
            [os.environ[name] for name in
             ["WINPROXY_MODULE_DIR", "WINPROXY_BACKEND_DIR", "WINPROXY_PYDEPS_DIR"]
             if name in os.environ])
        child = subprocess.Popen(
            [sys.executable, "-c", code + "print native.__file__\nprint lib.WINHTTP_ACCESS_TYPE_NAMED_PROXY\n"],
            env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = child.communicate()[0].decode("utf-8")
        self.assertEqual(child.returncode, 0, output)
        module_file, constant = output.splitlines()  # a path may hold spaces
        same_dir = lambda path: os.path.normcase(os.path.abspath(path))
        self.assertEqual(same_dir(os.path.dirname(module_file)),
                         same_dir(os.environ["WINPROXY_MODULE_DIR"]))
        self.assertEqual(constant, "3")


if __name__ == "__main__":
    README = sys.argv.pop(1)
    unittest.main()
