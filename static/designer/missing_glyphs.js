// Names, before anything is printed, the characters that the printer's font lacks: the service
// prints each of them as the font's empty box, and the canvas shows that box too.
import { elementName } from './overflow.js';
import { missingCharacters } from './shapes.js';

function listed(characters) {
  return characters.map((c) => (c.trim() === '' ? `U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}` : c)).join(' ');
}

export function showMissingGlyphs(nodes, selected, printNote, propsNote) {
  const lacking = nodes.map((node) => ({ node, characters: missingCharacters(node) })).filter((entry) => entry.characters.length > 0);
  printNote.hidden = lacking.length === 0;
  if (lacking.length > 0) {
    const parts = lacking.map(({ node, characters }) => `${elementName(node, nodes)}中的 ${listed(characters)}`);
    printNote.textContent = `打印机的字体没有这些字符，会印成方框：${parts.join('；')}`;
  }
  const mine = lacking.find((entry) => entry.node === selected);
  propsNote.hidden = mine === undefined;
  if (mine) propsNote.textContent = `打印机的字体没有 ${listed(mine.characters)}，这些字符会印成方框。`;
}
