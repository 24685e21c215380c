#!/usr/bin/env python3
"""Judges a 32-bit PCM WAV file that jack_rec recorded from a plug-in or the application.

  analyse_recording.py effect <wav>   channel 1 is the dry input, channels 2.. the effect's output
  analyse_recording.py silent <wav>   channel 1 is the input, channels 2.. an output that must
                                      be digital silence however loud the input
  analyse_recording.py synth <wav> <loop seconds> <note seconds>
                                      every channel is the instrument's output; the sequencer
                                      plays one note at the start of each loop

libsndfile writes NaN, infinities and anything at or beyond full scale as the most negative
code, so that code in a recording means the plug-in's output was not a finite, sane sample.
"""

import array
import math
import sys
import wave

FULL_SCALE = 2.0 ** 31
BAD_CODE = -(2 ** 31)

# How far a note may lie from its place in the loop, in samples: well under half a JACK period.
LOOP_TOLERANCE_FRAMES = 16


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def read_channels(path):
    with wave.open(path, "rb") as wav:
        if wav.getsampwidth() != 4:
            fail(f"{path}: expected 32-bit samples, got {8 * wav.getsampwidth()}-bit")
        channels = wav.getnchannels()
        rate = wav.getframerate()
        samples = array.array("i")
        samples.frombytes(wav.readframes(wav.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    return rate, [samples[c::channels] for c in range(channels)]


def check_finite(name, codes):
    bad = codes.count(BAD_CODE)
    if bad:
        fail(f"{name}: {bad} samples are NaN, infinite or at full scale")


def to_float(codes):
    return [c / FULL_SCALE for c in codes]


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else 0.0


def peak(values):
    return max((abs(v) for v in values), default=0.0)


def db(value):
    return 20.0 * math.log10(value) if value > 0 else float("-inf")


# The recording of an input and its outputs, with the input checked to be there.
def read_input_and_outputs(path, skip_seconds):
    rate, channels = read_channels(path)
    if len(channels) < 2:
        fail("the recording needs the input and at least one output channel")
    for index, codes in enumerate(channels):
        check_finite(f"channel {index + 1}", codes)
    skip = round(skip_seconds * rate)
    dry = to_float(channels[0])[skip:]
    dry_rms = rms(dry)
    print(f"input: {len(dry) / rate:.2f} s analysed, RMS {db(dry_rms):.1f} dBFS")
    if dry_rms < 1e-3:
        fail("the input is silent: the clicks did not arrive")
    return dry, dry_rms, [codes[skip:] for codes in channels[1:]]


def analyse_effect(path):
    # Leave the first half second to the automatic level, which starts from nothing.
    dry, dry_rms, outputs = read_input_and_outputs(path, 0.5)

    for index, codes in enumerate(outputs, start=1):
        wet = to_float(codes)
        wet_rms = rms(wet)
        if wet_rms < 1e-3 or wet_rms < 0.05 * dry_rms:
            fail(f"output {index} is silent (RMS {db(wet_rms):.1f} dBFS)")

        # The part of the output that no scaled copy of the input, delayed by up to two
        # JACK periods, explains. A pass-through, a gain or a delay leave almost nothing.
        unexplained = 1.0
        for lag in (0, 256, 512):
            d = dry[: len(dry) - lag]
            w = wet[lag:]
            cross = sum(x * y for x, y in zip(d, w))
            d_energy = sum(x * x for x in d)
            w_energy = sum(y * y for y in w)
            residual = w_energy - cross * cross / d_energy
            unexplained = min(unexplained, residual / w_energy)
        print(f"output {index}: RMS {db(wet_rms):.1f} dBFS, peak {db(peak(wet)):.1f} dBFS, "
              f"{100 * unexplained:.1f} % of its energy not a copy of the input")
        if unexplained < 0.1:
            fail(f"output {index} is the input unchanged, apart from gain or delay")


def analyse_silent(path):
    _, _, outputs = read_input_and_outputs(path, 0.0)
    for index, codes in enumerate(outputs, start=1):
        sounding = sum(1 for c in codes if c != 0)
        print(f"output {index}: {sounding} samples not silent, peak {db(peak(to_float(codes))):.1f} dBFS")
        if sounding:
            fail(f"output {index} is not silent")


def analyse_synth(path, loop_seconds, note_seconds):
    rate, channels = read_channels(path)
    for index, codes in enumerate(channels):
        check_finite(f"channel {index + 1}", codes)
    signals = [to_float(codes) for codes in channels]
    frames = len(signals[0])
    loop = round(loop_seconds * rate)
    note = round(note_seconds * rate)
    threshold = 1e-4

    # A note starts at the first sample above the threshold after a second of quiet, all inside
    # the recording: a note that starts sooner may be the end of one that began before it.
    quiet = rate
    loud = [i for i in range(frames) if max(abs(s[i]) for s in signals) > threshold]
    onsets = [b for a, b in zip([-quiet - 1] + loud, loud) if b - a > quiet and b >= quiet]
    # Only notes held to their end inside the recording count.
    onsets = [t for t in onsets if t + note <= frames]
    print(f"{frames / rate:.2f} s recorded, notes start at "
          + ", ".join(f"{t / rate:.4f} s" for t in onsets))
    if len(onsets) < 3:
        fail(f"expected a note in every {loop_seconds} s loop, heard {len(onsets)} whole notes that "
             f"follow a second of quiet in {frames / rate:.2f} s (sound in "
             f"{100 * len(loud) / max(1, frames):.0f} % of the samples)")

    # The server runs every client in every cycle, so the sequencer's loop is exact in the
    # recording: a note-on that the plug-in took late or early, say at the start of its block,
    # moves the note by up to a block.
    for a, b in zip(onsets, onsets[1:]):
        if abs((b - a) - loop) > LOOP_TOLERANCE_FRAMES:
            fail(f"notes {b - a} samples apart, expected {loop} (one every {loop_seconds} s)")

    # The note sounds while held; from well after its release to the next note there is nothing.
    quiet_from = note + round(1.5 * rate)
    for onset, next_onset in zip(onsets, onsets[1:] + [None]):
        held_rms = min(rms(s[onset:onset + note]) for s in signals)
        print(f"note at {onset / rate:.2f} s: RMS while held {db(held_rms):.1f} dBFS", end="")
        if held_rms < 3e-3:
            print()
            fail(f"the note at {onset / rate:.2f} s is too quiet")
        if next_onset is None:
            print()
            continue
        tail_peak = max(peak(s[onset + quiet_from:next_onset]) for s in signals)
        print(f", peak from {(quiet_from / rate):.2f} s after its start to the next note "
              f"{db(tail_peak):.1f} dBFS")
        if tail_peak > threshold:
            fail(f"the note at {onset / rate:.2f} s still sounds "
                 f"{(quiet_from - note) / rate:.1f} s after its end")


def main(argv):
    if len(argv) == 3 and argv[1] == "effect":
        analyse_effect(argv[2])
    elif len(argv) == 3 and argv[1] == "silent":
        analyse_silent(argv[2])
    elif len(argv) == 5 and argv[1] == "synth":
        analyse_synth(argv[2], float(argv[3]), float(argv[4]))
    else:
        fail(__doc__)
    print("ok")


if __name__ == "__main__":
    main(sys.argv)
