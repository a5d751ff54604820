#!/usr/bin/python3
"""Independent reader of a recording's GPS track for the survey test.

  surveycheck.py gps TRACK NMEA_LOG

Reads the track (.gps: CR LF lines, TAB-separated; position lines "date, time, latitude, N,
longitude, E" with the degrees in exponent notation, eight digits after the point; marker lines
"M, date, time, colour, text") and the receiver log that was replayed (GGA sentences,
ddmm.mmmm and dddmm.mmmm). Prints JSON: the number of position lines, the marker texts and the
problems found: a position the receiver never gave, a position line without a change of
position (other than one that a marker line follows), one out of the receiver's order, a marker line that does not follow a position line,
a line of another shape.
"""
import json
import re
import sys


def fed_positions(path):
    out = []
    for line in open(path, 'rb').read().decode('ascii').splitlines():
        fields = line.split('*')[0].split(',')
        if not fields[0].endswith('GGA') or len(fields) < 6 or not fields[2]:
            continue
        lat = int(fields[2][:2]) + float(fields[2][2:]) / 60.0
        lon = int(fields[4][:3]) + float(fields[4][3:]) / 60.0
        if fields[3] == 'S':
            lat = -lat
        if fields[5] == 'W':
            lon = -lon
        out.append(('%.8e' % lat, '%.8e' % lon))
    return out


def check_gps(track, log):
    fed = fed_positions(log)
    data = open(track, 'rb').read().decode('ascii')
    problems = []
    if data and not data.endswith('\r\n'):
        problems.append('the last line is not ended by CR LF')
    lines = data.split('\r\n')[:-1]
    stamp = re.compile(r'^\d{4}:\d\d:\d\d\t\d\d:\d\d:\d\d\.\d{3}$')
    number = re.compile(r'^-?\d\.\d{8}e[+-]\d{2,}$')
    positions = 0
    markers = []
    previous = None
    previous_was_position = False
    for k, line in enumerate(lines):
        f = line.split('\t')
        if f[0] == 'M':
            if len(f) != 5 or not stamp.match(f[1] + '\t' + f[2]) or not f[3].isdigit():
                problems.append('line %d: marker of another shape: %r' % (k, line))
            elif not previous_was_position:
                problems.append('line %d: marker without a position line before it' % k)
            markers.append(f[4] if len(f) == 5 else line)
            previous_was_position = False
            continue
        previous_was_position = True
        if len(f) != 6 or not stamp.match(f[0] + '\t' + f[1]) or f[3] != 'N' or f[5] != 'E' \
                or not number.match(f[2]) or not number.match(f[4]):
            problems.append('line %d: position of another shape: %r' % (k, line))
            continue
        positions += 1
        here = (f[2], f[4])
        if here not in fed:
            problems.append('line %d: position %s %s was never given' % (k, f[2], f[4]))
            continue
        index = fed.index(here)
        if previous is not None:
            ahead = (index - previous) % len(fed)
            # A marker goes out at once, after a line with the position where its label went.
            marker_next = k + 1 < len(lines) and lines[k + 1].startswith('M\t')
            if ahead == 0 and not marker_next:
                problems.append('line %d: the position did not change' % k)
            elif ahead > len(fed) // 2:
                problems.append('line %d: position %d after %d, out of the receiver\'s order' % (k, index, previous))
        previous = index
    return dict(positions=positions, markers=markers, problems=problems)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'gps':
        print(json.dumps(check_gps(sys.argv[2], sys.argv[3])))
        return
    print(__doc__, file=sys.stderr)
    sys.exit(2)


main()
