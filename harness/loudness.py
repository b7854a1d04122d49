"""The loudness of a file with sound, as FFmpeg's own ebur128 filter
(EBU R128, true peak on) measures it: what video sites and players see.
Shared by the video files' loudness test (tests/video/) and the browser
tests (tests/web/)."""
import re
import subprocess

# What a file for sharing must reach: its integrated loudness within
# TOLERANCE of its target, its true peak at most PEAK_CEILING, and no
# opening burst: the loudest momentary loudness of the first second at
# most OPENING_ABOVE over the integrated.
SHARED_TARGET = -16.0
TOLERANCE = 1.0
PEAK_CEILING = -1.0
OPENING_ABOVE = 3.0


def loudness(path):
    """(integrated LUFS, true peak dBTP, the first second's loudest
    momentary LUFS) of the file's sound."""
    log = subprocess.run(['ffmpeg', '-nostats', '-hide_banner', '-i', path, '-map', '0:a',
                          '-filter_complex', 'ebur128=peak=true', '-f', 'null', '-'],
                         capture_output=True, text=True, check=True).stderr
    opening = max((float(m.group(2)) for m in re.finditer(r't:\s*([\d.]+)\s+TARGET.*?M:\s*(-?[\d.]+)', log)
                   if float(m.group(1)) <= 1.0 + 1e-6), default=float('-inf'))
    summary = log[log.rindex('Summary:'):]
    integrated = float(re.search(r'I:\s*(-?[\d.]+) LUFS', summary).group(1))
    peak = float(re.search(r'Peak:\s*(-?[\d.]+|-inf) dBFS', summary).group(1))
    return integrated, peak, opening


def check_shared(path, target=SHARED_TARGET):
    """Raises AssertionError saying what is wrong with the file's loudness;
    returns its figures."""
    integrated, peak, opening = loudness(path)
    figures = f'{integrated:.1f} LUFS, true peak {peak:.1f} dBTP, first second up to {opening:.1f} LUFS'
    if abs(integrated - target) > TOLERANCE:
        raise AssertionError(f'integrated {integrated:.1f} LUFS, not {target:g} within {TOLERANCE:g} ({figures})')
    if peak > PEAK_CEILING:
        raise AssertionError(f'true peak {peak:.1f} dBTP, above {PEAK_CEILING:g} ({figures})')
    if opening > integrated + OPENING_ABOVE:
        raise AssertionError(f'opens {opening - integrated:.1f} LU above the rest ({figures})')
    return integrated, peak, opening
