#!/usr/bin/env python3
"""Writes the random guest name database "guestgen.sdb": the tables first_names and last_names,
one name per row, with the row ids 1..n in order (the generator draws a row id)."""
import os
import sqlite3
import sys

FIRST_NAMES = """
Aaron Abigail Adam Adele Adrian Agnes Aidan Alan Albert Alice Alma Amelia Amir Ana Andrea Andrew
Angela Anita Anton Arthur Astrid Aurora Beatrice Ben Bernard Bianca Boris Brenda Bruno Caleb
Camila Carla Carlos Carmen Caroline Cecilia Charles Chloe Clara Colin Daniel Daria David Debora
Dennis Diana Diego Dominic Dora Edgar Edith Eleanor Elena Eli Elias Elif Elisa Emil Emma Eric
Esther Ethan Eva Felix Fiona Flora Frank Frida Gabriel Gemma George Gloria Grace Greta Hana Hannah
Harold Hector Helen Hugo Ian Ida Ines Irene Isaac Ivan Jack Jade James Jana Jasper Joan Jonas
Julia Julian Karen Karim Kate Kevin Lara Laura Leo Leon Lidia Lila Linus Lucas Lucia Luis Maja
Marco Maria Marta Martin Mateo Maya Mila Miriam Nadia Naomi Nico Nina Noah Nora Olga Oliver Omar
Oscar Paula Peter Philip Quinn Rachel Rafael Rita Robert Rosa Ruth Samuel Sara Simon Sofia Stella
Teresa Theo Tomas Una Ursula Valentin Vera Victor Wanda Walter Yara Yusuf Zoe
""".split()

LAST_NAMES = """
Abbott Acosta Adler Alvarez Ambrose Andersen Arnold Bailey Baker Barros Becker Bell Berg Bishop
Blake Bauer Brandt Brooks Burke Byrne Calder Campbell Carter Castro Chen Clarke Cole Collins
Cruz Dahl Davies Delgado Dixon Doyle Duarte Dunn Ellis Engel Evans Farrell Fischer Fleming Ford
Foster Fox Garcia Gardner Gill Graham Grant Gray Hahn Hale Hansen Harper Hayes Hoffmann Holm
Hughes Hunt Ibarra Jansen Jensen Keller Kelly Kemp Klein Knight Kowalski Kramer Lambert Lange
Larsen Lawson Lee Lehmann Lindqvist Lopez Lorenz Lynch Madsen Marsh Martens Mason Meyer Miller
Molina Moreno Morris Murphy Nash Navarro Nielsen Novak Olsen Ortega Owens Park Parsons Patel
Perez Peters Porter Quinn Ramos Reed Reyes Richter Rivera Rossi Ruiz Russo Santos Schmidt Schulz
Shaw Silva Sims Sousa Stone Strand Sullivan Tanaka Torres Turner Vance Varga Vogel Wagner Walsh
Ward Weber Wells West Wolf Young Zeller Ziegler
""".split()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-guestgen.py OUTPUT.sdb")
    out = sys.argv[1]
    tmp = out + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    db = sqlite3.connect(tmp)
    with db:
        for table, names in (("first_names", FIRST_NAMES), ("last_names", LAST_NAMES)):
            db.execute(f"CREATE TABLE {table} (name TEXT NOT NULL)")
            db.executemany(f"INSERT INTO {table} (rowid, name) VALUES (?, ?)",
                           enumerate(names, start=1))
    db.close()
    os.replace(tmp, out)
    print(f"guestgen: {len(FIRST_NAMES)} first names, {len(LAST_NAMES)} last names in {out}")


if __name__ == "__main__":
    main()
