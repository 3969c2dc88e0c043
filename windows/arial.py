"""Writes Liberation Sans, renamed Arial, into a folder: Windows' Arial for Wine, which has none.
Liberation Sans has Arial's metrics, character for character.
Usage: /usr/bin/python3 windows/arial.py FOLDER"""
import glob
import os
import sys

from fontTools.ttLib import TTFont

FILES = {"Regular": "arial.ttf", "Bold": "arialbd.ttf", "Italic": "ariali.ttf",
         "BoldItalic": "arialbi.ttf"}

for path in glob.glob("/usr/share/fonts/truetype/liberation/LiberationSans-*.ttf"):
    style = os.path.basename(path)[len("LiberationSans-"):-len(".ttf")]
    font = TTFont(path)
    for record in font["name"].names:
        name = record.toUnicode()
        record.string = name.replace("Liberation Sans", "Arial").replace("LiberationSans", "Arial")
    font.save(os.path.join(sys.argv[1], FILES[style]))
