#!/usr/bin/env python3
"""What each "Sampling" choice of the Exit Portal gives over many renders of a room under a sky
with a compact sun.

The example room (examples/portal-sky.json) is rendered with its sky replaced by one that
layout-sim's make-sky writes with the given sun (a disc of one to a few pixels, thousands of times
the sky's mean), at each quality and sampling, many times with different seeds, at 160 x 120 with
one camera sample a pixel and one render thread (several renders at once). Against a converged
reference (the mean of many renders at a high quality) it prints, for each quality and sampling:

- the RMS error over all renders (the square root of the mean over renders of the mean squared
  error: the median render hides the rare fireflies, the mean does not),
- the time to equal RMS against Solid Angle, (RMS_sa^2 t_sa) / (RMS^2 t), t the CPU time of a
  render net of start-up (the least over a few seeds, from a larger image at low qualities, as
  render_noise.py times),
- the worst pixel of any render over the reference's 99.9th percentile, and how many renders
  hold a pixel above 20 x that,
- the mean of the renders, over the whole image and over the sun's patch (the pixels the sun
  lights by at least a tenth of the most it lights any: the reference less that of the same sky
  without its sun), each as z, its difference from Solid Angle's and from Area's over their
  combined standard error.

With --falloff the light item's falloff shapes the portal's light instead of the automatic one:
"Automatic Intensity" is turned off and the falloff set (range 6 for linear, 2 for the others, as
render_noise.py sets them; "none" is LightWave's default).

Run by hand (scripts/bench-fireflies); it is no test.
"""
import argparse
import array
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_noise import (FALLOFF_NAMES, SAMPLING_AREA, SAMPLING_SKY_GUIDED, SAMPLING_SOLID_ANGLE,  # noqa: E402
                          Renderer, read_pfm, timing_scale, with_settings)

NAMES = {SAMPLING_AREA: "Area", SAMPLING_SOLID_ANGLE: "Solid Angle", SAMPLING_SKY_GUIDED: "Sky-Guided"}
WIDTH, HEIGHT = 160, 120


class Summary:
    """Running sums over the renders of one setting."""

    def __init__(self, reference, patch):
        self.reference, self.patch = reference, patch
        self.count = 0
        self.squared_error = 0.0
        self.worst = 0.0
        self.worst_renders = []  # each render's brightest value
        self.whole, self.in_patch = [], []

    def add(self, image):
        self.count += 1
        error = 0.0
        for a, b in zip(image, self.reference):
            error += (a - b) * (a - b)
        self.squared_error += error / len(image)
        brightest = max(image)
        self.worst = max(self.worst, brightest)
        self.worst_renders.append(brightest)
        self.whole.append(sum(image) / len(image))
        self.in_patch.append(sum(image[i] for i in self.patch) / len(self.patch))

    def rms(self):
        return math.sqrt(self.squared_error / self.count)


def mean_and_error(values):
    return statistics.mean(values), statistics.stdev(values) / math.sqrt(len(values))


def z(a, b):
    (ma, ea), (mb, eb) = mean_and_error(a), mean_and_error(b)
    return (ma - mb) / math.hypot(ea, eb) if ea or eb else 0.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layout-sim", default=os.path.join(root, "build/native/bin/layout-sim"))
    parser.add_argument("--scene", default=os.path.join(root, "examples/portal-sky.json"))
    parser.add_argument("--sky", default="512x256", help="the sky's size, WIDTHxHEIGHT")
    parser.add_argument("--sun-size", type=float, default=0.7, help="make-sky's --sun-size")
    parser.add_argument("--sun-strength", type=float, default=28000.0, help="make-sky's --sun-strength")
    parser.add_argument("--qualities", default="1,2,4,8,16")
    parser.add_argument("--samplings", default="0,1,2", help="0 Area, 1 Solid Angle, 2 Sky-Guided")
    parser.add_argument("--renders", type=int, default=100, help="renders per quality and sampling")
    parser.add_argument("--timing-seeds", type=int, default=3)
    parser.add_argument("--reference-quality", type=int, default=32)
    parser.add_argument("--reference-renders", type=int, default=48)
    parser.add_argument("--reference-sampling", type=int, default=SAMPLING_SOLID_ANGLE)
    parser.add_argument("--reference-layout-sim", help="the build the reference renders with (default: --layout-sim)")
    parser.add_argument("--jobs", type=int, default=4, help="renders at once (one thread each)")
    parser.add_argument("--falloff", choices=["none"] + sorted(FALLOFF_NAMES),
                        help="the light item's falloff, with \"Automatic Intensity\" off (default: automatic)")
    args = parser.parse_args()
    qualities = [int(q) for q in args.qualities.split(",")]
    samplings = [int(s) for s in args.samplings.split(",")]
    width, height = (int(x) for x in args.sky.split("x"))

    with tempfile.TemporaryDirectory() as folder:
        for name, size in (("sky.hdr", args.sun_size), ("nosun.hdr", 0.0)):
            subprocess.run([args.layout_sim, "make-sky", "-o", os.path.join(folder, name), "--width", str(width),
                            "--height", str(height), "--sun-size", str(size), "--sun-strength",
                            str(args.sun_strength)], check=True)
        with open(args.scene) as f:
            scene = json.load(f)
        scene["render"]["width"], scene["render"]["height"] = WIDTH, HEIGHT
        renderer = Renderer(args.layout_sim, folder)
        reference_renderer = Renderer(args.reference_layout_sim or args.layout_sim, folder)
        reference_renderer.count = 100000  # its scene files apart from the measured ones'
        pool = ThreadPoolExecutor(max_workers=args.jobs)

        def settings(of, quality, sampling):
            return with_settings(of, quality, sampling, args.falloff, manual_intensity=bool(args.falloff))

        def renders(quality, sampling, seeds):
            path = renderer.scene_file(settings(scene, quality, sampling))
            return pool.map(lambda seed: renderer.render(path, seed)[0], seeds)

        def mean_image(of, count):
            mean = array.array("d", [0.0]) * (WIDTH * HEIGHT * 3)
            path = reference_renderer.scene_file(settings(of, args.reference_quality, args.reference_sampling))
            for image in pool.map(lambda seed: reference_renderer.render(path, seed)[0], range(100000, 100000 + count)):
                for i, value in enumerate(image):
                    mean[i] += value / count
            return mean

        reference = mean_image(scene, args.reference_renders)
        sunless = json.loads(json.dumps(scene).replace('"sky.hdr"', '"nosun.hdr"'))
        lit = [a - b for a, b in zip(reference, mean_image(sunless, max(4, args.reference_renders // 4)))]
        ordered = sorted(reference)
        percentile = ordered[int(0.999 * (len(ordered) - 1))]
        median = ordered[len(ordered) // 2]
        patch = [i for i, value in enumerate(lit) if value >= 0.1 * max(lit)]
        falloff = FALLOFF_NAMES.get(args.falloff, args.falloff) if args.falloff else "automatic"
        print(f"sky {width} x {height}, sun {args.sun_size} degrees at {args.sun_strength}, falloff {falloff}; reference: "
              f"{args.reference_renders} renders at quality {args.reference_quality} by "
              f"{NAMES[args.reference_sampling]} ({args.reference_layout_sim or args.layout_sim}), 99.9th percentile {percentile:.4g}, median {median:.4g}, "
              f"sun's patch {len(patch) // 3} pixels", flush=True)
        print("| q | sampling | RMS | time to equal RMS vs Solid Angle | worst pixel / p99.9 | renders above 20 x "
              "| mean / Solid Angle's | z vs Solid Angle, whole / patch | z vs Area, whole / patch |")
        print("|---|---|---|---|---|---|---|---|---|")
        for quality in qualities:
            results = {}
            for sampling in samplings:
                summary = Summary(reference, patch)
                for image in renders(quality, sampling, range(1, args.renders + 1)):
                    summary.add(image)
                path = renderer.scene_file(settings(scene, quality, sampling))
                scale = timing_scale(quality)
                start_up = min(renderer.render(path, s, size=(8, 6), keep=False)[1]
                               for s in range(1, args.timing_seeds + 1))
                timed = min(renderer.render(path, s, size=(WIDTH * scale, HEIGHT * scale), keep=False)[1]
                            for s in range(1, args.timing_seeds + 1))
                summary.time = max((timed - start_up) / (scale * scale), 1e-4)
                results[sampling] = summary
                print(f"  q{quality} {NAMES[sampling]}: rms {summary.rms():.4g}, {summary.time:.3f} s", file=sys.stderr,
                      flush=True)
            solid = results.get(SAMPLING_SOLID_ANGLE)
            area = results.get(SAMPLING_AREA)
            for sampling, s in results.items():
                speed = (solid.rms() ** 2 * solid.time) / (s.rms() ** 2 * s.time) if solid else float("nan")
                above = sum(1 for b in s.worst_renders if b > 20.0 * percentile)
                ratio = statistics.mean(s.whole) / statistics.mean(solid.whole) if solid else float("nan")
                zs = f"{z(s.whole, solid.whole):+.1f} / {z(s.in_patch, solid.in_patch):+.1f}" if solid else "-"
                za = f"{z(s.whole, area.whole):+.1f} / {z(s.in_patch, area.in_patch):+.1f}" if area else "-"
                print(f"| {quality} | {NAMES[sampling]} | {s.rms():.4g} | {speed:.2f} | {s.worst / percentile:.1f} | "
                      f"{above} of {s.count} | {ratio:.3f} | {zs} | {za} |", flush=True)
        pool.shutdown()


if __name__ == "__main__":
    main()
