"""The corvalen-render the video tests run: the Linux build's, or the
Windows build's through CORVALEN_RUNNER (scripts/wine-run.sh), which sees
the Linux file system as drive Z:."""
import os
import subprocess


class Program:
    def __init__(self, path, runner=None):
        self.path = path
        self.runner = runner

    @staticmethod
    def of(native, program=None):
        """The Linux build's program, or PROGRAM through CORVALEN_RUNNER."""
        if program is None:
            return Program(os.path.join(native, 'tools', 'render', 'corvalen-render'))
        return Program(os.path.abspath(program), os.environ.get('CORVALEN_RUNNER') or None)

    def name_of(self, path):
        """A file's name as the program takes it."""
        if self.runner is None or not path.startswith('/'):
            return path
        return 'Z:' + path.replace('/', '\\')

    def run(self, *arguments, prefix=()):
        """Runs it with the arguments (file names among them as Linux
        names), after the command PREFIX if given (taskset, say): the
        finished process, its output text with plain line ends."""
        command = [self.path, *(self.name_of(str(argument)) for argument in arguments)]
        if self.runner is not None:
            command.insert(0, self.runner)
        command[:0] = prefix
        done = subprocess.run(command, capture_output=True)
        done.stdout = done.stdout.decode(errors='replace').replace('\r\n', '\n')
        done.stderr = done.stderr.decode(errors='replace').replace('\r\n', '\n')
        return done

    def render(self, *arguments):
        done = self.run(*arguments)
        if done.returncode != 0:
            raise AssertionError(f'corvalen-render {arguments} ended with {done.returncode}: {done.stderr}')
