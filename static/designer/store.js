// The design outlives a page reload in the browser's local storage; edits can be undone.
const STORAGE_KEY = 'labeld.design';
// The design as it was before the label was cleared, until something is put on it again.
const CLEARED_KEY = 'labeld.cleared';
const UNDO_DEPTH = 60;

function loadFrom(key) {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return null;
    const design = JSON.parse(text);
    return design !== null && typeof design === 'object' && Array.isArray(design.elements) ? design : null;
  } catch {
    return null;
  }
}

function saveTo(key, design) {
  try {
    window.localStorage.setItem(key, JSON.stringify(design));
    return true;
  } catch {
    return false;
  }
}

export function loadDesign() {
  return loadFrom(STORAGE_KEY);
}

// Returns false when the browser refuses (storage full or disabled); the design still prints.
export function saveDesign(design) {
  return saveTo(STORAGE_KEY, design);
}

export function loadClearedDesign() {
  return loadFrom(CLEARED_KEY);
}

export function keepClearedDesign(design) {
  saveTo(CLEARED_KEY, design);
}

export function forgetClearedDesign() {
  try {
    window.localStorage.removeItem(CLEARED_KEY);
  } catch {
    // Storage disabled: nothing was kept either.
  }
}

export class UndoHistory {
  constructor() {
    this.past = [];
    this.future = [];
    this.current = null;
  }

  // Records a state after an edit; an unchanged state records nothing.
  record(design) {
    const text = JSON.stringify(design);
    if (text === this.current) return;
    if (this.current !== null) this.past.push(this.current);
    if (this.past.length > UNDO_DEPTH) this.past.shift();
    this.current = text;
    this.future = [];
  }

  undo() {
    if (this.past.length === 0) return null;
    this.future.push(this.current);
    this.current = this.past.pop();
    return JSON.parse(this.current);
  }

  redo() {
    if (this.future.length === 0) return null;
    this.past.push(this.current);
    this.current = this.future.pop();
    return JSON.parse(this.current);
  }

  get canUndo() {
    return this.past.length > 0;
  }

  get canRedo() {
    return this.future.length > 0;
  }
}
