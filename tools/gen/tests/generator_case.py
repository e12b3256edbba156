"""What the generator tests share: a run of one generator in a scratch folder, and the check that a broken data file
is refused with its line while nothing is written."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

# The generators stand one folder up.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


class GeneratorTestCase(unittest.TestCase):
    """A subclass sets `generator` (the generator's module), `data_name` (its data file) and `output_names` (the
    files it writes, in the order of its arguments)."""

    generator = None
    data_name = ""
    output_names = ()
    # How an error names the place of the fault in the data file.
    error_place = "{data}:{line}: "

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.data = os.path.join(self.dir.name, self.data_name)
        self.outputs = [os.path.join(self.dir.name, name) for name in self.output_names]

    def generate(self, text):
        """Writes `text` as the data file and runs the generator on it; its exit code."""
        with open(self.data, "w", encoding="utf-8") as data:
            data.write(text)
        return self.generator.main([f"{self.generator.__name__}.py", self.data, *self.outputs])

    def assert_refuses_each_fault(self, valid, faults):
        """`faults` holds (text replaced, replacement, line of the fault, part of the error text); each, made alone
        in `valid`, fails the run with an error at that line of the data file and leaves no generated file."""
        for old, new, line, message in faults:
            with self.subTest(message):
                self.assertIn(old, valid)
                errors = io.StringIO()
                with contextlib.redirect_stderr(errors):
                    self.assertEqual(self.generate(valid.replace(old, new, 1)), 1)
                self.assertIn(self.error_place.format(data=self.data, line=line), errors.getvalue())
                self.assertIn(message, errors.getvalue())
                for output in self.outputs:
                    self.assertFalse(os.path.exists(output))
