# The wheel build's scratch files (tandor.egg-info) go into build/ with the
# rest of it, not beside the sources.
import os

from setuptools import setup

os.makedirs("build", exist_ok=True)
setup(options={"egg_info": {"egg_base": "build"}})
