#!/usr/bin/env python3
"""The memory a render takes with many Exit Portals on one image, by each "Sampling" choice.

The example room (examples/portal-sky.json) with its window copied N times (the copies side by
side along the wall, all facing as the window does, all showing one sky of the given size that
layout-sim's make-sky writes), rendered small with one thread; the peak resident memory of the
render's process is printed for each sampling. Run by hand; it is no test.
"""
import argparse
import copy
import json
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_noise import SAMPLING_AREA, SAMPLING_SKY_GUIDED, SAMPLING_SOLID_ANGLE, with_settings  # noqa: E402

NAMES = {SAMPLING_AREA: "Area", SAMPLING_SOLID_ANGLE: "Solid Angle", SAMPLING_SKY_GUIDED: "Sky-Guided"}


def peak_memory(command):
    """Peak resident memory (MB) of the command's process: run under a child of its own, so that
    each measurement's maximum is its own."""
    probe = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], check=True, "
             "stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL); "
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe] + command, check=True, capture_output=True, text=True)
    return int(out.stdout.strip()) / 1024.0


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layout-sim", default=os.path.join(root, "build/native/bin/layout-sim"))
    parser.add_argument("--portals", type=int, default=400)
    parser.add_argument("--sky", default="2048x1024")
    parser.add_argument("--turned", action="store_true", help="each copy turned a little: no two share a table")
    args = parser.parse_args()
    width, height = (int(x) for x in args.sky.split("x"))
    with open(os.path.join(root, "examples/portal-sky.json")) as f:
        scene = json.load(f)
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([args.layout_sim, "make-sky", "-o", os.path.join(folder, "sky.hdr"), "--width", str(width),
                        "--height", str(height)], check=True)
        window = next(i for i in scene["items"] if i["name"] == "Window")
        for k in range(1, args.portals):
            item = copy.deepcopy(window)
            item["name"] = f"Window {k}"
            item["position"] = [window["position"][0] + 0.001 * k] + window["position"][1:]
            if args.turned:
                item["rotation"] = [window["rotation"][0] + 0.01 * k] + window["rotation"][1:]
            scene["items"].append(item)
        scene["render"].update({"width": 16, "height": 12})
        print(f"{args.portals} portals on one {width} x {height} sky{' (each turned)' if args.turned else ''}:")
        for sampling in (SAMPLING_AREA, SAMPLING_SOLID_ANGLE, SAMPLING_SKY_GUIDED):
            path = os.path.join(folder, f"scene{sampling}.json")
            with open(path, "w") as f:
                json.dump(with_settings(scene, 1, sampling, None), f)
            command = [args.layout_sim, "render", path, "-o", os.path.join(folder, "out.pfm"), "--threads", "1",
                       "--aa", "1"]
            print(f"  {NAMES[sampling]}: {peak_memory(command):.0f} MB peak resident")


if __name__ == "__main__":
    main()
