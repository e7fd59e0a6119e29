#!/usr/bin/python3
"""OpenCV's filters as a user calls them, one thread.

Usage: opencv_filter.py bilateral DIAMETER,SIGMA INPUT OUTPUT
       opencv_filter.py nlmeans H INPUT OUTPUT
"""

import sys

import cv2


def main():
    name, source, target = sys.argv[1], sys.argv[3], sys.argv[4]
    parameters = [int(value) for value in sys.argv[2].split(",")]
    cv2.setNumThreads(1)
    image = cv2.imread(source, cv2.IMREAD_UNCHANGED)
    if name == "bilateral":
        diameter, sigma = parameters
        result = cv2.bilateralFilter(image, diameter, sigma, sigma)
    elif image.ndim == 2:
        result = cv2.fastNlMeansDenoising(image, None, parameters[0], 7, 21)
    else:
        result = cv2.fastNlMeansDenoisingColored(image, None, parameters[0], parameters[0], 7, 21)
    if not cv2.imwrite(target, result):
        sys.exit("cannot write " + target)


if __name__ == "__main__":
    main()
